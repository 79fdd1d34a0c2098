/*
 * Makes a QLineEdit without a parent, which the caller must delete.
 */
#include <QLineEdit>

QLineEdit* some_window()
{
    return new QLineEdit;
}
