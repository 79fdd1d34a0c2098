#pragma once

#include "common/modal.h"

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace garage::testing {

// Answers the program's boxes and prompts from a script. Each box must be the next one the
// test expects, with its exact kind, title and text; an unexpected box, or an expected one that
// never appeared, fails the test. While it lives it replaces the boxes in force, and gives them
// back when it goes.
class ScriptedModal : public Modal
{
public:
    enum class Kind { info, error, yes_no, whole_number };
    struct Call
    {
        Kind kind;
        QString title;
        QString text;
        std::int64_t lowest = 0;
        std::int64_t highest = 0;
    };

    ScriptedModal();
    ~ScriptedModal() override;
    ScriptedModal(const ScriptedModal&) = delete;
    ScriptedModal& operator=(const ScriptedModal&) = delete;

    // `during` runs while the box is "open", to look at the windows at that moment.
    ScriptedModal& expect_info(const QString& title, const QString& text, std::function<void()> during = {});
    ScriptedModal& expect_error(const QString& title, const QString& text, std::function<void()> during = {});
    ScriptedModal& answer_yes_no(const QString& title, const QString& text, bool answer,
                                 std::function<void()> during = {});
    ScriptedModal& answer_whole_number(const QString& title, const QString& text,
                                       std::optional<std::int64_t> answer);

    const std::vector<Call>& calls() const { return calls_; }
    bool all_answered() const { return script_.empty(); }

    void info(const QString& title, const QString& text) override;
    void error(const QString& title, const QString& text) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    std::optional<std::int64_t> ask_whole_number(const QString& title, const QString& text,
                                                 std::int64_t lowest, std::int64_t highest) override;

private:
    struct Step
    {
        Kind kind;
        QString title;
        QString text;
        bool yes = false;
        std::optional<std::int64_t> number;
        std::function<void()> during;
    };
    Step take(Kind kind, const QString& title, const QString& text);

    std::deque<Step> script_;
    std::vector<Call> calls_;
    Modal* previous_;
};

} // namespace garage::testing
