#include "common/keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace garage {
namespace {

// Qt gives Return to a button only inside a dialog of its own kind; every window here is a plain
// one, so the button is told itself.
class ReturnPresses : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter)
            return false;
        // A held key presses once, as a held Space does.
        if (!key->isAutoRepeat())
            static_cast<QAbstractButton*>(watched)->click();
        return true;
    }
};

} // namespace

void press_on_return(QLineEdit* entry, QAbstractButton* button)
{
    QObject::connect(entry, &QLineEdit::returnPressed, button, &QAbstractButton::click);
}

void press_on_return(QAbstractButton* button)
{
    button->installEventFilter(new ReturnPresses(button));
}

void press_on_double_click(QAbstractItemView* list, QAbstractButton* button)
{
    QObject::connect(list, &QAbstractItemView::doubleClicked, button, [list, button](const QModelIndex& row) {
        list->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        button->click();
    });
}

void close_on_escape(QWidget* window)
{
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

void give_dialog_keys(QWidget* dialog, QAbstractButton* save)
{
    for (auto* entry : dialog->findChildren<QLineEdit*>())
        press_on_return(entry, save);
    close_on_escape(dialog);
}

} // namespace garage
