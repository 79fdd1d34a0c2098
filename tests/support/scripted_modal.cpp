/*
 * Plays back a queue of expected boxes in place of the installed Modal. The expect and answer
 * methods append steps, and each box the program opens is first recorded in calls_ and then passed
 * to take(), which removes the front step, compares it and supplies the answer. Mismatches are
 * reported as non-fatal test failures, so the program under test still gets a reply and runs on.
 * Steps left over are reported on destruction.
 */
#include "support/scripted_modal.h"

#include <gtest/gtest.h>

namespace garage::testing {
namespace {

const char* kind_name(ScriptedModal::Kind kind)
{
    switch (kind) {
    case ScriptedModal::Kind::info:
        return "information box";
    case ScriptedModal::Kind::error:
        return "error box";
    case ScriptedModal::Kind::yes_no:
        return "yes/no question";
    case ScriptedModal::Kind::whole_number:
        return "whole-number prompt";
    }
    return "?";
}

} // namespace

// Installing returns the Modal in force until now, which is kept for the destructor. Instances may
// nest, provided they are destroyed in the reverse order of their creation.
ScriptedModal::ScriptedModal() : previous_(install_modal(this)) {}

ScriptedModal::~ScriptedModal()
{
    install_modal(previous_);
    for (const auto& step : script_)
        ADD_FAILURE() << "expected " << kind_name(step.kind) << " \"" << step.title.toStdString() << "\", \""
                      << step.text.toStdString() << "\" never appeared";
}

ScriptedModal& ScriptedModal::expect_info(const QString& title, const QString& text,
                                          std::function<void()> during)
{
    script_.push_back({Kind::info, title, text, false, std::nullopt, std::move(during)});
    return *this;
}

ScriptedModal& ScriptedModal::expect_error(const QString& title, const QString& text,
                                           std::function<void()> during)
{
    script_.push_back({Kind::error, title, text, false, std::nullopt, std::move(during)});
    return *this;
}

ScriptedModal& ScriptedModal::answer_yes_no(const QString& title, const QString& text, bool answer,
                                            std::function<void()> during)
{
    script_.push_back({Kind::yes_no, title, text, answer, std::nullopt, std::move(during)});
    return *this;
}

ScriptedModal& ScriptedModal::answer_whole_number(const QString& title, const QString& text,
                                                  std::optional<std::int64_t> answer)
{
    script_.push_back({Kind::whole_number, title, text, false, answer, {}});
    return *this;
}

ScriptedModal::Step ScriptedModal::take(Kind kind, const QString& title, const QString& text)
{
    // With no step left the box gets a neutral reply: false for a yes/no question, no number for a
    // prompt.
    if (script_.empty()) {
        ADD_FAILURE() << "unexpected " << kind_name(kind) << " \"" << title.toStdString() << "\", \""
                      << text.toStdString() << "\"";
        return {kind, title, text, false, std::nullopt, {}};
    }
    // The step leaves the queue before during runs, so a box opened from within during is matched
    // against the following step.
    Step step = std::move(script_.front());
    script_.pop_front();
    // One side is a std::string so that the names are compared by content, not as pointers. After
    // a mismatch the step stays consumed and its answer is still returned.
    EXPECT_EQ(kind_name(step.kind), std::string(kind_name(kind)));
    EXPECT_EQ(step.title.toStdString(), title.toStdString());
    EXPECT_EQ(step.text.toStdString(), text.toStdString());
    if (step.during)
        step.during();
    return step;
}

void ScriptedModal::info(const QString& title, const QString& text)
{
    // Recorded before take(), so a during callback already finds this box in calls().
    calls_.push_back({Kind::info, title, text});
    take(Kind::info, title, text);
}

void ScriptedModal::error(const QString& title, const QString& text)
{
    calls_.push_back({Kind::error, title, text});
    take(Kind::error, title, text);
}

bool ScriptedModal::ask_yes_no(const QString& title, const QString& text)
{
    calls_.push_back({Kind::yes_no, title, text});
    return take(Kind::yes_no, title, text).yes;
}

std::optional<std::int64_t> ScriptedModal::ask_whole_number(const QString& title, const QString& text,
                                                            std::int64_t lowest, std::int64_t highest)
{
    calls_.push_back({Kind::whole_number, title, text, lowest, highest});
    // An empty answer skips the bounds check. One outside the bounds, such as 12 for 1 to 10,
    // fails the test but is still returned.
    auto answer = take(Kind::whole_number, title, text).number;
    // A scripted answer outside the bounds is one the real prompt would never return.
    if (answer && (*answer < lowest || *answer > highest))
        ADD_FAILURE() << "scripted answer " << *answer << " lies outside " << lowest << " to " << highest;
    return answer;
}

} // namespace garage::testing
