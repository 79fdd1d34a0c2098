#include "common/grid.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOptionButton>
#include <QWindow>
#include <algorithm>
#include <numeric>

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

} // namespace

std::vector<int> WeightedGrid::natural(Qt::Orientation direction) const
{
    const bool across = direction == Qt::Horizontal;
    const int lines = across ? columnCount() : rowCount();
    std::vector<int> sizes(static_cast<std::size_t>(lines), 0);
    struct Spanning
    {
        int first, span, size;
    };
    std::vector<Spanning> spanning;
    for (int i = 0; i < count(); ++i) {
        QLayoutItem* item = itemAt(i);
        if (item->isEmpty())
            continue;
        int row, column, rows, columns;
        getItemPosition(i, &row, &column, &rows, &columns);
        const int first = across ? column : row, span = across ? columns : rows;
        const int size = across ? item->sizeHint().width() : item->sizeHint().height();
        if (span == 1)
            sizes[static_cast<std::size_t>(first)] = std::max(sizes[static_cast<std::size_t>(first)], size);
        else
            spanning.push_back({first, span, size});
    }
    std::stable_sort(spanning.begin(), spanning.end(),
                     [](const Spanning& a, const Spanning& b) { return a.span < b.span; });
    for (const Spanning& s : spanning) {
        int have = 0;
        std::vector<int> weighted;
        for (int line = s.first; line < s.first + s.span; ++line) {
            have += sizes[static_cast<std::size_t>(line)];
            if ((across ? columnStretch(line) : rowStretch(line)) > 0)
                weighted.push_back(line);
        }
        if (have >= s.size)
            continue;
        if (weighted.empty())
            weighted.push_back(s.first + s.span - 1);
        const int short_by = s.size - have, n = static_cast<int>(weighted.size());
        for (int k = 0; k < n; ++k)
            sizes[static_cast<std::size_t>(weighted[static_cast<std::size_t>(k)])] +=
                short_by / n + (k < short_by % n ? 1 : 0);
    }
    return sizes;
}

QSize WeightedGrid::sizeHint() const
{
    const auto widths = natural(Qt::Horizontal), heights = natural(Qt::Vertical);
    const QMargins m = contentsMargins();
    return {std::accumulate(widths.begin(), widths.end(), 0) + m.left() + m.right(),
            std::accumulate(heights.begin(), heights.end(), 0) + m.top() + m.bottom()};
}

void WeightedGrid::setGeometry(const QRect& rect)
{
    QGridLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    std::vector<int> edges[2];
    for (const Qt::Orientation direction : {Qt::Horizontal, Qt::Vertical}) {
        const bool across = direction == Qt::Horizontal;
        std::vector<int> sizes = natural(direction);
        const int extra =
            (across ? area.width() : area.height()) - std::accumulate(sizes.begin(), sizes.end(), 0);
        if (extra < 0)
            return;
        int weights = 0;
        for (int line = 0; line < static_cast<int>(sizes.size()); ++line)
            weights += across ? columnStretch(line) : rowStretch(line);
        int given = 0, weight_so_far = 0;
        for (int line = 0; line < static_cast<int>(sizes.size()) && weights > 0; ++line) {
            weight_so_far += across ? columnStretch(line) : rowStretch(line);
            const int share = extra * weight_so_far / weights - given;
            sizes[static_cast<std::size_t>(line)] += share;
            given += share;
        }
        auto& edge = edges[across ? 0 : 1];
        edge.push_back(across ? area.left() : area.top());
        for (int size : sizes)
            edge.push_back(edge.back() + size);
    }
    for (int i = 0; i < count(); ++i) {
        int row, column, rows, columns;
        getItemPosition(i, &row, &column, &rows, &columns);
        const int left = edges[0][static_cast<std::size_t>(column)],
                  top = edges[1][static_cast<std::size_t>(row)];
        itemAt(i)->setGeometry(QRect(left, top, edges[0][static_cast<std::size_t>(column + columns)] - left,
                                     edges[1][static_cast<std::size_t>(row + rows)] - top));
    }
}

void place(QGridLayout* grid, QWidget* control, const Placement& where)
{
    // Each control sits in a cell of its own that carries the outer spacing and the alignment. The
    // cell is a layout rather than a widget, so that a control stays a child of its window beside
    // the label that names it, where a screen reader looks for that label.
    auto* cell = new QGridLayout;
    cell->setObjectName(cell_name);
    cell->setContentsMargins(where.spacing.x, where.spacing.y, where.spacing.x, where.spacing.y);
    cell->setSpacing(0);
    grid->addLayout(cell, where.row, where.column, where.row_span, where.column_span);
    cell->addWidget(control, 0, 0, alignment_for(where.sticky));
    control->raise();
    if (!(control->isHidden() && control->testAttribute(Qt::WA_WState_ExplicitShowHide)))
        control->show();
}

std::optional<Placement> placement_of(const QWidget* control)
{
    const QWidget* window = control->parentWidget();
    auto* grid = window ? qobject_cast<QGridLayout*>(window->layout()) : nullptr;
    for (int index = 0; grid && index < grid->count(); ++index) {
        auto* cell = qobject_cast<QGridLayout*>(grid->itemAt(index)->layout());
        if (!cell || cell->objectName() != cell_name || cell->indexOf(control) != 0)
            continue;
        Placement p;
        grid->getItemPosition(index, &p.row, &p.column, &p.row_span, &p.column_span);
        const QMargins m = cell->contentsMargins();
        p.spacing = {m.left(), m.top()};
        p.sticky = sticky_for(cell->itemAt(0)->alignment());
        return p;
    }
    return std::nullopt;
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

namespace {

// The size the window asks for, as Qt would open it, without Qt's cap of two thirds of the screen.
QSize wanted_size(QWidget* window)
{
    window->ensurePolished();
    QLayout* layout = window->layout();
    if (layout)
        layout->activate();
    if (window->testAttribute(Qt::WA_Resized))
        return window->size().expandedTo(window->minimumSizeHint());
    QSize natural = window->sizeHint();
    if (layout && layout->hasHeightForWidth())
        natural.setHeight(layout->totalHeightForWidth(natural.width()));
    return natural.expandedTo(window->minimumSizeHint());
}

// Moves the window's layout, and the controls it holds, into a scroll area that fills the window.
void scroll_contents(QWidget* window, const QSize& natural)
{
    auto* contents = new QWidget;
    contents->setObjectName("window_contents");
    // Windows the window owns stay its own; only the controls of its layout move.
    QList<QWidget*> controls;
    for (QObject* child : window->children())
        if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow())
            controls.append(w);
    contents->setLayout(window->layout());
    for (QWidget* w : controls)
        if (w->parentWidget() == window)
            w->setParent(contents);
    contents->setMinimumSize(natural);
    auto* scroll = new QScrollArea(window);
    scroll->setObjectName("window_scroll_area");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setWidget(contents);
    auto* fill = bare_grid(window);
    fill->addWidget(scroll, 0, 0);
}

// Sizes the window for a screen whose available area is room, wrapping its contents in a scroll
// area where they do not fit.
void fit_window(QWidget* window, const QSize& room)
{
    const QSize wanted = wanted_size(window);
    if (wanted.width() <= room.width() && wanted.height() <= room.height()) {
        window->resize(wanted);
        return;
    }
    scroll_contents(window, wanted);
    const int bar = window->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, window);
    // A scroll bar along one side takes room from the other direction too.
    QSize size = wanted;
    if (wanted.width() > room.width())
        size.rheight() += bar;
    if (wanted.height() > room.height())
        size.rwidth() += bar;
    size = size.boundedTo(room);
    window->setMinimumSize(0, 0);
    window->resize(size);
}

// Fits window to the screen that on is shown on, and gives that screen (none without a screen).
QScreen* fit_to_screen_of(QWidget* window, const QWidget* on)
{
    QScreen* screen = on->screen() ? on->screen() : QGuiApplication::primaryScreen();
    if (screen)
        fit_window(window, screen->availableGeometry().size());
    return screen;
}

} // namespace

void show_window(QWidget* window)
{
    fit_to_screen_of(window, window);
    window->show();
}

void show_dialog(QWidget* dialog, QWidget* opener)
{
    QWidget* owner = opener->window();
    // X11 names the owner to the window manager only for a window of the dialog type.
    dialog->setWindowFlags((dialog->windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    QScreen* screen = fit_to_screen_of(dialog, owner);
    // The dialog's frame is not known before it is shown; the window manager gives it the owner's.
    const QRect over = owner->frameGeometry();
    QRect frame(QPoint(), dialog->size() + over.size() - owner->size());
    frame.moveCenter(over.center());
    if (screen) {
        // An owner partly off the screen still leaves the whole dialog on it.
        const QRect room = screen->availableGeometry();
        frame.moveRight(std::min(frame.right(), room.right()));
        frame.moveBottom(std::min(frame.bottom(), room.bottom()));
        frame.moveLeft(std::max(frame.left(), room.left()));
        frame.moveTop(std::max(frame.top(), room.top()));
    }
    dialog->move(frame.topLeft());
    // Named before it is mapped, so the window manager keeps it above its owner from the start.
    dialog->winId();
    if (dialog->windowHandle() && owner->windowHandle())
        dialog->windowHandle()->setTransientParent(owner->windowHandle());
    dialog->show();
}

int width_for_characters(const QWidget* control, int characters)
{
    return QFontMetrics(control->font()).horizontalAdvance(QLatin1Char('0')) * characters + 8;
}

} // namespace garage
