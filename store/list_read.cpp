#include "store/list_read.h"

#include "common/numbers.h"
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

namespace {

// The text's room is made, and given large pages, before what it holds is copied into it.
void make_room(std::string& text, std::size_t bytes)
{
    std::string larger;
    larger.reserve(bytes);
    prefer_large_pages(larger.data(), larger.capacity());
    larger.append(text);
    larger.resize(bytes);
    text.swap(larger);
}

} // namespace

// The cells' text is written in place: it grows in large steps and a number's digits go straight
// to where they stay, so a cell costs no growing or copying of a string of its own.
ListCellWriter::ListCellWriter(ListCells& cells, std::size_t cells_expected, std::size_t bytes_expected)
    : cells_(cells)
{
    make_room(cells_.text, std::max<std::size_t>(16 * 1024, bytes_expected));
    cells_.ends.reserve(cells_expected);
    prefer_large_pages(cells_.ends.data(), cells_.ends.capacity() * sizeof(std::uint32_t));
}

char* ListCellWriter::room(std::size_t bytes)
{
    std::string& text = cells_.text;
    if (text.size() - used_ < bytes)
        make_room(text, std::max(2 * text.size(), used_ + bytes));
    return text.data() + used_;
}

void ListCellWriter::wrote(const char* end)
{
    used_ = static_cast<std::size_t>(end - cells_.text.data());
    cells_.end_cell_at(used_);
}

void ListCellWriter::add(std::string_view utf8)
{
    char* at = room(utf8.size());
    std::copy(utf8.begin(), utf8.end(), at);
    wrote(at + utf8.size());
}

void ListCellWriter::finish()
{
    cells_.text.resize(used_);
}

void ListCellWriter::add_whole(std::int64_t value)
{
    char* at = room(short_number_room);
    wrote(std::to_chars(at, at + short_number_room, value).ptr);
}

void ListCellWriter::add_decimal(double value)
{
    if (const char* end = write_short_number(room(short_number_room), value)) {
        wrote(end);
        return;
    }
    std::string text;
    append_shortest_text(text, value);
    add(text);
}

// Each cell is taken through one lookup of the store's value, straight into the run of cells.
double ListCellWriter::add(const Statement& row, int column, CellForm form)
{
    constexpr double no_number = std::numeric_limits<double>::quiet_NaN();
    if (form == CellForm::text) {
        add(row.utf8(column));
        return no_number;
    }
    const Cell cell = row.cell(column);
    if (form == CellForm::as_stored || form == CellForm::as_stored_number) {
        switch (cell.type) {
        case CellType::whole:
            add_whole(cell.whole);
            return static_cast<double>(cell.whole);
        case CellType::real:
            add_decimal(cell.real);
            return cell.real;
        case CellType::null:
            add(std::string_view());
            return no_number;
        default:
            add(cell.utf8);
            return no_number;
        }
    }
    if (form == CellForm::whole) {
        const std::int64_t whole = cell.type == CellType::whole ? cell.whole : row.whole(column);
        add_whole(whole);
        return static_cast<double>(whole);
    }
    const double decimal = cell.type == CellType::real ? cell.real : row.real(column);
    add_decimal(decimal);
    return decimal;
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
    while (query->step()) {
        for (std::size_t column = 0; column < forms.size(); ++column) {
            const double number = writer.add(*query, static_cast<int>(column), forms[column]);
            if (keep_number[column])
                cells.numbers.push_back(number);
        }
    }
    writer.finish();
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
