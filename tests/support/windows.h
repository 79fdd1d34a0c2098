#pragma once

#include <QString>
#include <functional>
#include <initializer_list>
#include <vector>

class QLineEdit;
class QWidget;

namespace garage {
class ListView;
}

namespace garage::testing {

// The visible top-level windows with that object name, in no particular order.
std::vector<QWidget*> windows_named(const QString& name);
// The window of that name that pressing the button opened.
QWidget* opened_by_click(QWidget* in, const char* button, const QString& name);
// Presses the named button inside in; fails the test when there is none.
void click(QWidget* in, const char* button);
// The named entry inside in; fails the test when there is none.
QLineEdit* entry(QWidget* in, const char* name);
// Clicks the heading of that text on the list, as the mouse does; fails the test when there is none.
void click_heading(ListView& list, const QString& heading);
// Selects exactly these rows of the list, as a person's clicks with Ctrl held would.
void select_rows(ListView& list, std::initializer_list<int> rows);
// Texts a person may type that must come back exactly: blanks at the ends, quotes, a backslash,
// the wildcards % and _, letters beyond ASCII, an emoji and a very long text.
const std::vector<QString>& typed_texts();
// Deletes every window a test left open except keep, owners with what they own.
void close_other_windows(const QWidget* keep = nullptr);

} // namespace garage::testing
