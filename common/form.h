#pragma once

#include "common/grid.h"
#include "common/guard.h"

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace garage {

class ListView;

// A named entry that takes a text of any length whole, pasted ones too; Qt's own limit would cut
// it at 32767 characters.
QLineEdit* new_entry(QWidget* parent, const char* name, const QString& text = {});

// A label that stands for the control beside it: a screen reader speaks the control by it.
QLabel* new_label(QWidget* parent, const QString& text, QWidget* control);

// A named button that Return or Enter presses while it has the focus, as Space does.
QPushButton* new_button(QWidget* parent, const char* name, const QString& text);

// A named button whose click runs handler on store under the failure rule, reported as action.
QPushButton* new_button(QWidget* parent, const char* name, const QString& text, const Store& store,
                        const char* action, std::function<void()> handler);

// The topmost selected row of a list and the identifier in its column; nothing when no row is
// selected. A selected row without a whole number there abandons the handler, naming the record
// it should identify ("booking", "customer").
struct SelectedRow
{
    int row;
    std::int64_t id;
};
std::optional<SelectedRow> selected_identifier(const ListView& list, int column, const char* record);

} // namespace garage
