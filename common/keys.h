#pragma once

class QAbstractButton;
class QAbstractItemView;
class QLineEdit;
class QWidget;

namespace garage {

// Return or Enter in the entry presses the button, as a click on it would.
void press_on_return(QLineEdit* entry, QAbstractButton* button);

// Return or Enter on the focused button presses it, as Space does.
void press_on_return(QAbstractButton* button);

// A double click on a row selects that row alone and presses the button, as a click on it would.
void press_on_double_click(QAbstractItemView* list, QAbstractButton* button);

// Escape closes the window as its frame's close button does.
void close_on_escape(QWidget* window);

// The keys of an add or edit dialog: Return or Enter in any of its entries presses its one save
// button, and Escape closes it. The Tab order stays the order of the entries.
void give_dialog_keys(QWidget* dialog, QAbstractButton* save);

} // namespace garage
