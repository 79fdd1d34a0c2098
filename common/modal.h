#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace garage {

// Every message box and prompt of the program goes through here, so tests can answer them.
class Modal
{
public:
    virtual ~Modal() = default;
    virtual void info(const QString& title, const QString& text) = 0;
    virtual void error(const QString& title, const QString& text) = 0;
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    // Keeps asking until a whole number from lowest to highest (inclusive) is entered; nothing
    // when cancelled. With lowest above highest only Cancel can end it.
    virtual std::optional<std::int64_t> ask_whole_number(const QString& title, const QString& text,
                                                         std::int64_t lowest, std::int64_t highest) = 0;
};

// The boxes in force; throws std::logic_error when none are.
Modal& modal();
// Puts the replacement in force (nullptr: none) and returns the one it replaces; the caller keeps
// ownership. The program puts Qt's boxes (common/qt_boxes.h) in force, tests a scripted one.
Modal* install_modal(Modal* replacement);

} // namespace garage
