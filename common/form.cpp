/*
 * Builds named entries, labels and buttons, and reads the identifier of a list's selected row. The
 * widgets belong to the parent passed in, which deletes them. The button with a handler is built
 * on the plain one, so keyboard presses and mouse clicks end in the same guarded call.
 */
#include "common/form.h"

#include "common/keys.h"
#include "common/list_view.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <limits>
#include <string>

namespace garage {

QLineEdit* new_entry(QWidget* parent, const char* name, const QString& text)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    // Raised before the text is set, or a longer initial text would be cut.
    e->setMaxLength(std::numeric_limits<int>::max());
    e->setText(text);
    return e;
}

QLabel* new_label(QWidget* parent, const QString& text, QWidget* control)
{
    auto* l = new QLabel(text, parent);
    l->setBuddy(control);
    // The editor of an editable combo box is a control of its own to a screen reader.
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        combo->lineEdit()->setAccessibleName(text);
    return l;
}

QPushButton* new_button(QWidget* parent, const char* name, const QString& text)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    press_on_return(b);
    return b;
}

QPushButton* new_button(QWidget* parent, const char* name, const QString& text, const Store& store,
                        const char* action, std::function<void()> handler)
{
    auto* b = new_button(parent, name, text);
    // The lambda keeps its own store and handler, but action only as a pointer, so its text must
    // outlive the button. With parent as context, the connection ends when parent is destroyed.
    QObject::connect(b, &QPushButton::clicked, parent,
                     [store, action, handler = std::move(handler)] { guarded(store, action, handler); });
    return b;
}

std::optional<SelectedRow> selected_identifier(const ListView& list, int column, const char* record)
{
    const auto row = list.selected_row();
    if (!row)
        return std::nullopt;
    const auto id = list.cell_whole(*row, column);
    if (!id)
        throw Abandon(std::string("the selected row holds no ") + record + " identifier");
    return SelectedRow{*row, *id};
}

} // namespace garage
