#pragma once

#include <QApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QTreeView>

// What a person's mouse does to a window, shared by the tests and the benchmarks; header-only so
// that the benchmarks need no test library.
namespace garage::testing {

// A press and release on the middle of a heading, as the mouse gives them.
inline void click_heading(QTreeView& list, int column)
{
    QHeaderView* header = list.header();
    const QPointF at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2.0,
                     header->height() / 2.0);
    const QPointF global = header->viewport()->mapToGlobal(at);
    QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(header->viewport(), &release);
}

} // namespace garage::testing
