#pragma once

#include "common/list_cells.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QStringList>
#include <QTreeView>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace garage {

struct ListColumn
{
    QString id;
    QString heading;
    int width = 200;
    // Cells of a numeric column keep their value beside their text, so a sort by value never
    // parses 200,000 texts on the click.
    bool numeric = false;
};

struct ListRow
{
    QStringList cells;
    QString tag;
};

// The order a heading click gave a list.
struct ListSort
{
    int column = 0;
    bool descending = false;
    bool by_number = false;
};

// The rows of a list, as the texts they display, in their current order. The texts are kept as
// UTF-8, as the store hands them out, and become Qt's text only for the cells the view shows:
// a list of 200,000 rows is filled without a text object per cell, and UTF-8's byte order is
// the order of the character codes.
class ListModel : public QAbstractTableModel
{
public:
    explicit ListModel(std::vector<ListColumn> columns, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The view asks for these of every row each time it lays out the list, after a fill and after
    // every sort; answered from the sizes at hand rather than through the generic checks, which ask
    // rowCount and columnCount each time.
    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const std::vector<ListColumn>& columns() const { return columns_; }
    int column_index(const QString& id) const;
    void define_tag(const QString& tag, const QColor& background);

    void set_rows(std::vector<ListRow> rows);
    // The same for untagged rows given as one run of UTF-8 cells, row after row, so a list of
    // tens of thousands of rows is filled without a container per row.
    void set_cells(ListCells cells);
    void append(ListRow row);
    void clear();
    void remove_row(int row);
    void rewrite_row(int row, const QStringList& cells);

    QString cell_text(int row, int column) const;
    std::string_view cell_utf8(int row, int column) const;
    QString row_tag(int row) const;

    void sort_by_text(int column, bool descending);
    // Sorts by value when every cell of the column reads as a decimal number; otherwise leaves
    // the order alone and returns false.
    bool sort_by_number(int column, bool descending);
    // The order of the last sort since the rows were set, which a refill puts back.
    const std::optional<ListSort>& last_sort() const { return last_sort_; }
    void sort(const ListSort& sort);

private:
    // Asked of every row on each layout of the list, so kept to one comparison a side.
    bool shown(int row, int column) const
    {
        return static_cast<unsigned>(row) < order_.size() && static_cast<unsigned>(column) < columns_.size();
    }
    void store_row(ListRow&& row);
    void store_numbers(std::size_t stored);
    std::size_t stored_at(int row) const
    {
        return static_cast<std::size_t>(order_[static_cast<std::size_t>(row)]);
    }
    // Puts the rows in a new order: place_all calls the function it is given with each place in
    // the list and the stored row that goes there.
    template <typename PlaceAll> void move_into_order(PlaceAll place_all);

    std::vector<ListColumn> columns_;
    std::vector<int> numeric_slot_;    // per column: slot in numbers_, or -1
    std::vector<int> numeric_columns_; // the columns with a slot, in slot order
    int numeric_count_ = 0;

    // A list of millions of rows keeps little beside its texts: each cell is where it ends in
    // text_, and starts where the cell before it ends. A rewritten or removed cell, and a cell
    // added after one, is kept apart in moved_ with its own place; its old text stays unused
    // until the next bulk replace.
    struct Span
    {
        std::uint32_t start = 0;
        std::uint32_t length = 0;
    };
    void add_cell(std::string_view text);
    void move_cell(std::size_t at, std::string_view text);
    std::string_view stored_cell(std::size_t at) const;
    int tag_of(std::size_t stored) const { return stored < tags_.size() ? tags_[stored] : -1; }

    std::string text_;                // every cell's UTF-8 text, end to end
    std::vector<std::uint32_t> ends_; // row-major
    std::unordered_map<std::size_t, Span> moved_;
    std::vector<std::int16_t>
        tags_; // per stored row: index into tag_names_, or -1; empty when none is tagged
    // Row-major over the numeric columns; NaN where the cell does not read as a number.
    std::vector<double> numbers_;
    std::vector<int> order_; // per shown row, in list order: its row in the storage above
    QStringList tag_names_;
    std::vector<QColor> tag_colours_;
    std::optional<ListSort> last_sort_;
};

// A list with a heading row only, extended selection and optional row tags.
class ListView : public QTreeView
{
public:
    explicit ListView(std::vector<ListColumn> columns, QWidget* parent = nullptr);

    ListModel& rows() { return *model_; }
    const ListModel& rows() const { return *model_; }

    // The topmost selected row in the list's current order.
    std::optional<int> selected_row() const;
    // A cell read back as a whole number, as identifiers are.
    std::optional<std::int64_t> cell_whole(int row, int column) const;
    // Fills the list again through fill, as another desk's change asks, keeping what the person
    // sees: the order of the last heading click, and the selected rows and the top row on show,
    // found again by the identifiers in id_column.
    void refill(int id_column, const std::function<void()>& fill);
    // What a click on a heading does; no action at first.
    void on_heading_click(std::function<void(int column)> action);

    // From now on every column, not only the last, takes an equal share of the width the list is
    // given beyond its columns' own widths.
    void stretch_every_column();

    QSize sizeHint() const override;

    // Lays out every row afresh unless only their order has changed since the last time.
    void doItemsLayout() override;
    // How often the view has laid out every row afresh, for the tests.
    int full_layouts() const { return full_layouts_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void share_out_width();
    // The rows' room at the natural height, and whether the rows need more.
    int shown_height() const;
    bool rows_overflow() const;

    static constexpr int shown_rows = 10; // rows of the heading's height, at the natural height

    ListModel* model_;
    bool stretch_every_column_ = false;
    bool overflows_ = false; // more rows than shown_rows
    std::function<void(int)> heading_action_;
    // The rows as last laid out are still the list's rows, in whatever order: from a full layout
    // until the rows, the columns, the font or the style change by anything but a sort.
    bool rows_in_place_ = false;
    int full_layouts_ = 0;
};

} // namespace garage
