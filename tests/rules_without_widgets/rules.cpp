/*
 * Turns a number into text with QString, and pulls in QLineEdit only when INCLUDE_A_WIDGET is
 * defined.
 */
#include <QString>
#ifdef INCLUDE_A_WIDGET
#include <QtWidgets/QLineEdit>
#endif

QString some_rule()
{
    return QString::number(1);
}
