#include "store/list_read.h"

#include "common/numbers.h"
#include "store/sqlite_engine.h"
#include "store/store.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace garage {
namespace {

struct ListSize
{
    std::size_t cells = 0;
    std::size_t bytes = 0;
};

// A list is read by the same statement on every open, search and refresh, and is much the same
// length each time: its room is made at once as the last read of that statement needed, with a
// little over for rows added since, so its texts are not copied again and again as they grow.
class ListSizes
{
public:
    ListSize expected(const std::string& list)
    {
        const std::lock_guard lock(mutex_);
        const auto found = sizes_.find(list);
        if (found == sizes_.end())
            return {};
        const ListSize last = found->second;
        return {last.cells + last.cells / 64 + 16, last.bytes + last.bytes / 64 + 256};
    }
    void note(std::string list, const ListCells& cells)
    {
        const std::lock_guard lock(mutex_);
        sizes_.insert_or_assign(std::move(list), ListSize{cells.size(), cells.text.size()});
    }

private:
    std::mutex mutex_;
    std::map<std::string, ListSize, std::less<>> sizes_;
};

ListSizes& list_sizes()
{
    static ListSizes sizes;
    return sizes;
}

// A list as read by that statement from that store: a file is named by where it lies, since the
// store names the file of the working directory.
std::string list_read_by(const Store& store, std::string_view sql)
{
    std::string list =
        store.on_server() ? store.name() : (std::filesystem::current_path() / store.name()).string();
    list += '\n';
    list += sql;
    return list;
}

} // namespace

void prefer_large_pages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t large_page = std::uintptr_t{2} << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t first = (start + large_page - 1) & ~(large_page - 1);
    const std::uintptr_t end = (start + bytes) & ~(large_page - 1);
    // Only the whole large pages inside the buffer can be given; a system without them ignores it.
    if (end > first)
        madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

// The room is given large pages before what the text holds is copied into it.
void ListCellWriter::make_room(std::size_t bytes)
{
    std::string& text = cells_.text;
    std::string larger;
    larger.reserve(std::max(2 * text.capacity(), text.size() + bytes));
    prefer_large_pages(larger.data(), larger.capacity());
    larger.append(text);
    text.swap(larger);
}

// The cells' text grows in large steps, so a cell costs no growing or copying of a string of its
// own; a number's digits are written beside it and copied in.
ListCellWriter::ListCellWriter(ListCells& cells, std::size_t cells_expected, std::size_t bytes_expected)
    : cells_(cells)
{
    const std::size_t room = std::max<std::size_t>(16 * 1024, bytes_expected);
    if (cells_.text.capacity() - cells_.text.size() < room)
        make_room(room);
    cells_.ends.reserve(cells_expected);
    prefer_large_pages(cells_.ends.data(), cells_.ends.capacity() * sizeof(std::uint32_t));
}

void ListCellWriter::add_whole(std::int64_t value)
{
    char digits[short_number_room];
    add({digits,
         static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, value).ptr - digits)});
}

void ListCellWriter::add_decimal(double value)
{
    char digits[short_number_room];
    if (const char* end = write_short_number(digits, value)) {
        add({digits, static_cast<std::size_t>(end - digits)});
        return;
    }
    std::string text;
    append_shortest_text(text, value);
    add(text);
}

namespace {

// The row's cell of that column in its form, written by the writer; the value its text stands for
// when it is a number, NaN otherwise. Taken as the embedded store's own statement, each cell is read
// without a call through the store interface.
template <typename Row> double add_cell(ListCellWriter& writer, const Row& row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    if (form == CellForm::text) {
        writer.add(row.utf8(column));
        return no_number;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored || form == CellForm::as_stored_number) {
        switch (cell.type) {
        case CellType::whole:
            writer.add_whole(cell.whole);
            return static_cast<double>(cell.whole);
        case CellType::real:
            writer.add_decimal(cell.real);
            return cell.real;
        case CellType::null:
            writer.add(std::string_view());
            return no_number;
        default:
            writer.add(cell.utf8);
            return no_number;
        }
    }
    if (form == CellForm::whole) {
        const std::int64_t whole = cell.type == CellType::whole ? cell.whole : row.whole(column);
        writer.add_whole(whole);
        return static_cast<double>(whole);
    }
    const double decimal = cell.type == CellType::real ? cell.real : row.real(column);
    writer.add_decimal(decimal);
    return decimal;
}

} // namespace

double ListCellWriter::add(const Statement& row, int column, CellForm form)
{
    return add_cell(*this, row, column, form);
}

ListCells read_list_cells(const Store& store, std::string_view sql, std::span<const CellForm> forms,
                          const QString* pattern, std::span<const std::int64_t> ids)
{
    const auto session = store.open();
    auto query = session->prepare(sql);
    if (pattern)
        query->bind(1, *pattern);
    for (std::size_t i = 0; i < ids.size(); ++i)
        query->bind(static_cast<int>(i) + (pattern ? 2 : 1), ids[i]);
    ListCells cells;
    std::string list = list_read_by(store, sql);
    const ListSize expected = list_sizes().expected(list);
    ListCellWriter writer(cells, expected.cells, expected.bytes);
    std::vector<bool> keep_number(forms.size());
    for (std::size_t column = 0; column < forms.size(); ++column)
        if (forms[column] == CellForm::as_stored_number) {
            keep_number[column] = true;
            cells.number_columns.push_back(static_cast<int>(column));
        }
    if (!forms.empty())
        cells.numbers.reserve(expected.cells / forms.size() * cells.number_columns.size());
    for_each_row(*query, [&](const auto& row) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = add_cell(writer, row, static_cast<int>(column), forms[column]);
            if (keep_number[column])
                cells.numbers.push_back(number);
        }
    });
    list_sizes().note(std::move(list), cells);
    return cells;
}

ListCells read_named_list(const Store& store, std::string_view select, std::string_view name_column,
                          std::span<const CellForm> forms, const QString& filter)
{
    const SqlTexts& texts = store.texts();
    const std::string order = texts.in_stored_order("id");
    if (filter.isEmpty())
        return read_list_cells(store, std::string(select) + order, forms);
    const QString pattern = contains_pattern(filter);
    return read_list_cells(store, std::string(select) + " WHERE " + texts.matches(name_column, "?1") + order,
                           forms, &pattern);
}

} // namespace garage
