#include "common/keys.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace garage {

void press_on_return(QLineEdit* entry, QAbstractButton* button)
{
    QObject::connect(entry, &QLineEdit::returnPressed, button, &QAbstractButton::click);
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
