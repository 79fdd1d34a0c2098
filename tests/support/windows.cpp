/*
 * Finds the application's widgets by object name and acts on them as a person would, for the
 * window tests. Lookups happen at call time and nothing is cached, so a widget must exist before
 * its helper runs. A missing widget, heading or new window is recorded as a GoogleTest failure and
 * the calling test carries on, with a null pointer where the helper returns one.
 */
#include "support/windows.h"

#include "common/list_view.h"
#include "support/gestures.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <algorithm>
#include <gtest/gtest.h>

namespace garage::testing {

std::vector<QWidget*> windows_named(const QString& name)
{
    std::vector<QWidget*> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            found.push_back(w);
    return found;
}

QWidget* opened_by_click(QWidget* in, const char* button, const QString& name)
{
    // Taken before the click, so a window of the same name that was already open is not mistaken
    // for the new one.
    const auto before = windows_named(name);
    auto* b = in->findChild<QPushButton*>(button);
    EXPECT_NE(b, nullptr) << button;
    if (!b)
        return nullptr;
    b->click();
    for (QWidget* w : windows_named(name))
        if (std::find(before.begin(), before.end(), w) == before.end())
            return w;
    ADD_FAILURE() << "no new " << name.toStdString();
    return nullptr;
}

void click(QWidget* in, const char* button)
{
    auto* b = in->findChild<QPushButton*>(button);
    // ASSERT_NE returns from this function alone, not from the calling test.
    ASSERT_NE(b, nullptr) << button;
    b->click();
}

QLineEdit* entry(QWidget* in, const char* name)
{
    auto* e = in->findChild<QLineEdit*>(name);
    EXPECT_NE(e, nullptr) << name;
    return e;
}

void click_heading(ListView& list, const QString& heading)
{
    for (int c = 0; c < list.rows().columnCount(); ++c)
        if (list.rows().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == heading) {
            click_heading(static_cast<QTreeView&>(list), c);
            return;
        }
    ADD_FAILURE() << "no heading " << heading.toStdString();
}

void select_rows(ListView& list, std::initializer_list<int> rows)
{
    // Select adds to the selection, so the old rows have to go first.
    list.selectionModel()->clearSelection();
    for (int r : rows)
        list.selectionModel()->select(list.rows().index(r, 0),
                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

const std::vector<QString>& typed_texts()
{
    static const std::vector<QString> texts{
        "  leading and trailing  ",
        "O'Brien \"quoted\"",
        "back\\slash",
        "100% _under_",
        "Łukasz Müller Ñandú",
        QString::fromUtf8("\xF0\x9F\x9A\x97 car"),
        QString(10000, QChar('x')),
    };
    return texts;
}

void close_other_windows(const QWidget* keep)
{
    // Deleting an owner deletes the windows it owns, so each is held by a guarded pointer.
    std::vector<QPointer<QWidget>> open;
    // Owned windows are skipped, so one that keep owns survives.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != keep && !w->parentWidget())
            open.emplace_back(w);
    // The pointer is null by now if an earlier deletion took the window along, and deleting null
    // does nothing.
    for (auto& w : open)
        delete w.data();
}

} // namespace garage::testing
