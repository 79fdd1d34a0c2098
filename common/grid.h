#pragma once

#include <QGridLayout>
#include <QWidget>
#include <optional>
#include <vector>

class QPushButton;

namespace garage {

// Sides a control sticks to within its grid cell; none means centred at its natural size.
enum Sticky : int {
    none = 0,
    north = 1,
    south = 2,
    east = 4,
    west = 8,
    ew = east | west,
    ns = north | south,
    nsew = north | south | east | west
};

// Outer spacing, the same on both sides of each direction.
struct Spacing
{
    int x = 0;
    int y = 0;
    bool operator==(const Spacing&) const = default;
};

struct Placement
{
    int row = 0;
    int column = 0;
    int row_span = 1;
    int column_span = 1;
    int sticky = Sticky::none;
    Spacing spacing;
    bool operator==(const Placement&) const = default;
};

// A grid whose cells carry their own spacing, and which shares room beyond its natural size as
// weights do: each column (row) first takes its natural size, a control spanning several gets its
// shortfall from the weighted ones among them, and then the extra room is shared out in
// proportion to the weights (the stretch factors). Below its natural size it shrinks as Qt's grid.
class WeightedGrid : public QGridLayout
{
public:
    using QGridLayout::QGridLayout;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<int> natural(Qt::Orientation direction) const;
};

// A grid with no margin and no spacing of its own: every gap in a window comes from the spacing
// its controls were placed with.
template <typename Grid = QGridLayout> Grid* bare_grid(QWidget* window)
{
    auto* grid = new Grid(window);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    return grid;
}

// Puts the control into the grid's cell as a grid of rows and columns with spans, sticky sides and
// outer spacing. A control placed later lies above an earlier one in the same cell.
void place(QGridLayout* grid, QWidget* control, const Placement& where);

// Where place() put the control, read back from the layout itself.
std::optional<Placement> placement_of(const QWidget* control);

// A button as wide as the given number of average characters and as high as the given lines.
void size_in_characters(QPushButton* button, int characters, int lines);

// The plain, classic look of a button beside the native look of the rest of a window; one style,
// made once and kept for the life of the program, as the application's own style is.
void give_plain_style(QPushButton* button);

// Shows a top-level window at the size it asks for: the natural size of its contents, or the
// size it set itself, grown to what its contents need. Where that is larger than the available
// area of the screen it opens on, the window opens at most as large as that area and its contents
// sit at their natural size in a scroll area, so that every control can still be reached.
void show_window(QWidget* window);

// Shows a dialog as show_window does, centred over the window that opened it and kept above that
// window by the window manager; a dialog that would reach past the screen's edge is moved back
// onto the screen.
void show_dialog(QWidget* dialog, QWidget* opener);

// An entry wide enough for the given number of average characters.
int width_for_characters(const QWidget* control, int characters);

} // namespace garage
