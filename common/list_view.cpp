#include "common/list_view.h"

#include "common/numbers.h"

#include <QBrush>
#include <QHeaderView>
#include <algorithm>

namespace garage {

ListModel::ListModel(std::vector<ListColumn> columns, QObject* parent)
    : QAbstractTableModel(parent), columns_(std::move(columns))
{
    for (const auto& c : columns_)
        numeric_slot_.push_back(c.numeric ? numeric_count_++ : -1);
}

int ListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(order_.size());
}

int ListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

QVariant ListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return cell_text(index.row(), index.column());
    if (role == Qt::BackgroundRole) {
        const int tag = tags_[stored(index.row())];
        if (tag >= 0)
            return QBrush(tag_colours_[static_cast<std::size_t>(tag)]);
    }
    return {};
}

QVariant ListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 &&
        section < static_cast<int>(columns_.size()))
        return columns_[static_cast<std::size_t>(section)].heading;
    return {};
}

int ListModel::column_index(const QString& id) const
{
    for (std::size_t i = 0; i < columns_.size(); ++i)
        if (columns_[i].id == id)
            return static_cast<int>(i);
    return -1;
}

void ListModel::define_tag(const QString& tag, const QColor& background)
{
    const auto at = tag_names_.indexOf(tag);
    if (at >= 0) {
        tag_colours_[static_cast<std::size_t>(at)] = background;
        return;
    }
    tag_names_.append(tag);
    tag_colours_.push_back(background);
}

void ListModel::store_row(ListRow&& row)
{
    const auto width = columns_.size();
    for (std::size_t c = 0; c < width; ++c)
        cells_.push_back(c < static_cast<std::size_t>(row.cells.size()) ? std::move(row.cells[c]) : QString());
    tags_.push_back(row.tag.isEmpty() ? -1 : static_cast<int>(tag_names_.indexOf(row.tag)));
    numbers_.resize(numbers_.size() + static_cast<std::size_t>(numeric_count_));
    const std::size_t at = tags_.size() - 1;
    row_of_.push_back(static_cast<int>(order_.size()));
    order_.push_back(static_cast<int>(at));
    store_numbers(at);
}

void ListModel::store_numbers(std::size_t stored)
{
    if (numeric_count_ == 0)
        return;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const int slot = numeric_slot_[c];
        if (slot < 0)
            continue;
        const auto value = parse_decimal(stored_cell(stored, static_cast<int>(c)));
        numbers_[stored * static_cast<std::size_t>(numeric_count_) + static_cast<std::size_t>(slot)] = {
            value.value_or(0), value.has_value()};
    }
}

void ListModel::set_rows(std::vector<ListRow> rows)
{
    beginResetModel();
    cells_.clear();
    tags_.clear();
    numbers_.clear();
    order_.clear();
    row_of_.clear();
    cells_.reserve(rows.size() * columns_.size());
    tags_.reserve(rows.size());
    numbers_.reserve(rows.size() * static_cast<std::size_t>(numeric_count_));
    order_.reserve(rows.size());
    row_of_.reserve(rows.size());
    for (auto& row : rows)
        store_row(std::move(row));
    endResetModel();
}

void ListModel::set_cells(std::vector<QString> cells)
{
    const std::size_t width = columns_.size();
    cells.resize((cells.size() + width - 1) / width * width);
    const std::size_t count = cells.size() / width;
    beginResetModel();
    cells_ = std::move(cells);
    tags_.assign(count, -1);
    numbers_.assign(count * static_cast<std::size_t>(numeric_count_), {});
    order_.resize(count);
    row_of_.resize(count);
    for (std::size_t r = 0; r < count; ++r) {
        order_[r] = row_of_[r] = static_cast<int>(r);
        store_numbers(r);
    }
    endResetModel();
}

void ListModel::append(ListRow row)
{
    const int at = rowCount();
    beginInsertRows({}, at, at);
    store_row(std::move(row));
    endInsertRows();
}

void ListModel::clear() { set_rows({}); }

void ListModel::remove_row(int row)
{
    beginRemoveRows({}, row, row);
    const auto at = static_cast<std::ptrdiff_t>(stored(row));
    const auto width = static_cast<std::ptrdiff_t>(columns_.size());
    cells_.erase(cells_.begin() + at * width, cells_.begin() + (at + 1) * width);
    tags_.erase(tags_.begin() + at);
    numbers_.erase(numbers_.begin() + at * numeric_count_, numbers_.begin() + (at + 1) * numeric_count_);
    order_.erase(order_.begin() + row);
    row_of_.erase(row_of_.begin() + at);
    for (int& s : order_)
        s -= s > at ? 1 : 0;
    for (int& r : row_of_)
        r -= r > row ? 1 : 0;
    endRemoveRows();
}

void ListModel::rewrite_row(int row, const QStringList& cells)
{
    const auto width = columns_.size();
    const std::size_t at = stored(row);
    for (std::size_t c = 0; c < width; ++c)
        cells_[at * width + c] =
            c < static_cast<std::size_t>(cells.size()) ? cells[static_cast<qsizetype>(c)] : QString();
    store_numbers(at);
    emit dataChanged(index(row, 0), index(row, static_cast<int>(width) - 1));
}

const QString& ListModel::stored_cell(std::size_t stored, int column) const
{
    return cells_[stored * columns_.size() + static_cast<std::size_t>(column)];
}

const QString& ListModel::cell_text(int row, int column) const
{
    return stored_cell(stored(row), column);
}

QString ListModel::row_tag(int row) const
{
    const int tag = tags_[stored(row)];
    return tag < 0 ? QString() : tag_names_[tag];
}

template <typename Key>
void ListModel::move_into_order(std::vector<Keyed<Key>>& keyed, bool descending)
{
    // The keys are gathered in stored order, so equal keys are put back in their current order by
    // their current row, in either direction.
    if (descending)
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return b.key < a.key || (!(a.key < b.key) && a.row < b.row);
        });
    else
        std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
            return a.key < b.key || (!(b.key < a.key) && a.row < b.row);
        });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Selected rows move with their rows, so the selection itself does not change.
    const QModelIndexList before = persistentIndexList();
    std::vector<std::size_t> before_stored;
    before_stored.reserve(static_cast<std::size_t>(before.size()));
    for (const QModelIndex& i : before)
        before_stored.push_back(stored(i.row()));

    for (std::size_t to = 0; to < keyed.size(); ++to) {
        order_[to] = keyed[to].stored;
        row_of_[static_cast<std::size_t>(keyed[to].stored)] = static_cast<int>(to);
    }

    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after.append(index(row_of_[before_stored[static_cast<std::size_t>(i)]], before[i].column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void ListModel::sort_by_text(int column, bool descending)
{
    const std::size_t n = order_.size();
    std::vector<Keyed<QStringView>> keyed;
    keyed.reserve(n);
    for (std::size_t s = 0; s < n; ++s)
        keyed.push_back({QStringView(stored_cell(s, column)), row_of_[s], static_cast<int>(s)});
    move_into_order(keyed, descending);
}

bool ListModel::sort_by_number(int column, bool descending)
{
    const std::size_t n = order_.size();
    std::vector<Keyed<double>> keyed;
    keyed.reserve(n);
    const int slot = numeric_slot_[static_cast<std::size_t>(column)];
    for (std::size_t s = 0; s < n; ++s) {
        NumberKey key;
        if (slot >= 0) {
            key = numbers_[s * static_cast<std::size_t>(numeric_count_) + static_cast<std::size_t>(slot)];
        } else if (const auto v = parse_decimal(stored_cell(s, column))) {
            key = {*v, true};
        }
        if (!key.valid)
            return false;
        keyed.push_back({key.value, row_of_[s], static_cast<int>(s)});
    }
    move_into_order(keyed, descending);
    return true;
}

ListView::ListView(std::vector<ListColumn> columns, QWidget* parent)
    : QTreeView(parent), model_(new ListModel(std::move(columns), this))
{
    setModel(model_);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    header()->setSectionsMovable(false);
    header()->setStretchLastSection(true);
    header()->setSortIndicatorShown(false);
    for (std::size_t c = 0; c < model_->columns().size(); ++c)
        setColumnWidth(static_cast<int>(c), model_->columns()[c].width);
    header()->setSectionsClickable(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (heading_action_)
            heading_action_(column);
    });
}

std::optional<int> ListView::selected_row() const
{
    std::optional<int> top;
    for (const QModelIndex& i : selectionModel()->selectedRows())
        if (!top || i.row() < *top)
            top = i.row();
    return top;
}

std::optional<std::int64_t> ListView::cell_whole(int row, int column) const
{
    return parse_whole(model_->cell_text(row, column));
}

void ListView::on_heading_click(std::function<void(int)> action) { heading_action_ = std::move(action); }

QSize ListView::sizeHint() const
{
    // Ten visible rows under the heading, and the columns side by side.
    int width = 0;
    for (int c = 0; c < model_->columnCount(); ++c)
        width += columnWidth(c);
    const int row_height = fontMetrics().height() + 4;
    const int frame = 2 * frameWidth();
    return {width + frame, header()->sizeHint().height() + 10 * row_height + frame};
}

} // namespace garage
