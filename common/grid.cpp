#include "common/grid.h"

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <limits>

namespace garage {
namespace {

constexpr const char* cell_name = "grid_cell";

Qt::Alignment alignment_for(int sticky)
{
    Qt::Alignment a;
    const bool w = sticky & Sticky::west, e = sticky & Sticky::east;
    const bool n = sticky & Sticky::north, s = sticky & Sticky::south;
    if (!(w && e))
        a |= w ? Qt::AlignLeft : e ? Qt::AlignRight : Qt::AlignHCenter;
    if (!(n && s))
        a |= n ? Qt::AlignTop : s ? Qt::AlignBottom : Qt::AlignVCenter;
    return a;
}

int sticky_for(Qt::Alignment a)
{
    int sticky = Sticky::none;
    if (!(a & Qt::AlignHorizontal_Mask))
        sticky |= Sticky::ew;
    else if (a & Qt::AlignLeft)
        sticky |= Sticky::west;
    else if (a & Qt::AlignRight)
        sticky |= Sticky::east;
    if (!(a & Qt::AlignVertical_Mask))
        sticky |= Sticky::ns;
    else if (a & Qt::AlignTop)
        sticky |= Sticky::north;
    else if (a & Qt::AlignBottom)
        sticky |= Sticky::south;
    return sticky;
}

// A cell takes mouse presses only where its control is, so a control placed earlier in the same
// cell (a check button beside a centred Save button) can still be clicked around it.
class CellFollowsControl : public QObject
{
public:
    explicit CellFollowsControl(QWidget* control) : QObject(control), control_(control)
    {
        control->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize || event->type() == QEvent::Show)
            control_->parentWidget()->setMask(control_->geometry());
        return false;
    }

private:
    QWidget* control_;
};

} // namespace

void place(QGridLayout* grid, QWidget* w, const Placement& where)
{
    // Each control sits in a cell of its own that carries the outer spacing and the alignment.
    auto* cell = new QWidget(grid->parentWidget());
    cell->setObjectName(cell_name);
    auto* inner = new QGridLayout(cell);
    inner->setContentsMargins(where.spacing.x, where.spacing.y, where.spacing.x, where.spacing.y);
    inner->setSpacing(0);
    w->setParent(cell);
    inner->addWidget(w, 0, 0, alignment_for(where.sticky));
    new CellFollowsControl(w);
    grid->addWidget(cell, where.row, where.column, where.row_span, where.column_span);
    cell->show();
}

std::optional<Placement> placement_of(const QWidget* w)
{
    const QWidget* cell = w->parentWidget();
    if (!cell || cell->objectName() != cell_name || !cell->parentWidget())
        return std::nullopt;
    auto* inner = qobject_cast<QGridLayout*>(cell->layout());
    auto* grid = qobject_cast<QGridLayout*>(cell->parentWidget()->layout());
    if (!inner || !grid)
        return std::nullopt;
    const int index = grid->indexOf(cell);
    if (index < 0)
        return std::nullopt;
    Placement p;
    grid->getItemPosition(index, &p.row, &p.column, &p.row_span, &p.column_span);
    const QMargins m = inner->contentsMargins();
    p.spacing = {m.left(), m.top()};
    p.sticky = sticky_for(inner->itemAt(0)->alignment());
    return p;
}

void size_in_characters(QPushButton* button, int characters, int lines)
{
    const QFontMetrics fm(button->font());
    QStyleOptionButton option;
    option.initFrom(button);
    const QSize text(fm.horizontalAdvance(QLatin1Char('0')) * characters, fm.lineSpacing() * lines);
    button->setFixedSize(button->style()->sizeFromContents(QStyle::CT_PushButton, &option, text, button));
}

void give_plain_style(QPushButton* button)
{
    static QStyle* const plain = QStyleFactory::create("Windows");
    if (plain)
        button->setStyle(plain);
}

QLineEdit* new_entry(QWidget* parent, const char* name)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setMaxLength(std::numeric_limits<int>::max());
    return e;
}

int width_for_characters(const QWidget* w, int characters)
{
    return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')) * characters + 8;
}

} // namespace garage
