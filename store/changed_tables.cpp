#include "store/changed_tables.h"

#include "store/schema.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <vector>

namespace garage {
namespace {

constexpr std::size_t table_count = 6;

const std::array<std::string_view, table_count>& table_names()
{
    static const auto names = [] {
        const std::vector<const TableSchema*> tables = server_tables();
        std::array<std::string_view, table_count> known{};
        for (std::size_t i = 0; i < known.size() && i < tables.size(); ++i)
            known[i] = tables[i]->name;
        return known;
    }();
    return names;
}

std::uint8_t bit_of(std::size_t index)
{
    return static_cast<std::uint8_t>(1u << index);
}

std::optional<std::size_t> index_of(std::string_view name)
{
    const auto& names = table_names();
    const auto found = std::find(names.begin(), names.end(), name);
    if (found == names.end())
        return std::nullopt;
    return static_cast<std::size_t>(found - names.begin());
}

// The words of a statement as the server reads its keywords and plain names, which it takes in
// small letters: a run of letters, digits and underscores, or any other mark as a word of its own.
class Words
{
public:
    explicit Words(std::string_view sql) : sql_(sql) {}

    // The next word, or empty at the end.
    std::string next()
    {
        while (at_ < sql_.size() &&
               (sql_[at_] == ' ' || sql_[at_] == '\t' || sql_[at_] == '\n' || sql_[at_] == '\r'))
            ++at_;
        std::string word;
        while (at_ < sql_.size() && in_name(sql_[at_])) {
            const char c = sql_[at_++];
            word += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        if (word.empty() && at_ < sql_.size())
            word = sql_[at_++];
        return word;
    }

private:
    static bool in_name(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    std::string_view sql_;
    std::size_t at_ = 0;
};

// Between an announcement's tables and the invoices it names.
constexpr std::string_view rows_mark = ";invoices=";

// The identifiers of a comma-separated list of decimal numbers, or nothing for any other text.
std::optional<std::vector<std::int64_t>> identifiers_in(std::string_view text)
{
    std::vector<std::int64_t> ids;
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find(',', at), text.size());
        std::int64_t id = 0;
        const char* first = text.data() + at;
        const char* last = text.data() + end;
        const auto [stop, error] = std::from_chars(first, last, id);
        if (first == last || *first == '-' || error != std::errc() || stop != last)
            return std::nullopt;
        ids.push_back(id);
        at = end + 1;
    }
    return ids;
}

} // namespace

TableSet::TableSet(std::initializer_list<GarageTable> tables)
{
    for (const GarageTable table : tables)
        bits_ |= bit_of(static_cast<std::size_t>(table));
}

TableSet TableSet::every()
{
    TableSet all;
    all.bits_ = static_cast<std::uint8_t>(bit_of(table_count) - 1);
    return all;
}

TableSet TableSet::written_by(std::string_view sql)
{
    Words words(sql);
    std::string first = words.next();
    while (first == "(")
        first = words.next();
    // None of these changes a row: reads, a transaction's own steps, locks and settings, and the
    // creation of a table, which holds no rows yet.
    constexpr std::string_view no_rows[] = {"select",  "begin", "commit", "rollback", "savepoint",
                                            "release", "lock",  "set",    "show",     "create"};
    if (std::find(std::begin(no_rows), std::end(no_rows), first) != std::end(no_rows))
        return {};
    if (first == "with") {
        // A part of it that writes is not followed to its table.
        for (std::string word = words.next(); !word.empty(); word = words.next())
            if (word == "insert" || word == "update" || word == "delete" || word == "merge")
                return every();
        return {};
    }
    const bool names_table_next = first == "update" || (first == "insert" && words.next() == "into") ||
                                  (first == "delete" && words.next() == "from");
    if (names_table_next) {
        const std::optional<std::size_t> index = index_of(words.next());
        // A name qualified by its schema may be another schema's table of that name.
        if (index && words.next() != ".") {
            TableSet one;
            one.bits_ = bit_of(*index);
            return one;
        }
    }
    return every();
}

TableSet TableSet::announced(std::string_view payload)
{
    payload = payload.substr(0, payload.find(rows_mark));
    TableSet named;
    for (std::size_t at = 0; at <= payload.size();) {
        const std::size_t end = std::min(payload.find(',', at), payload.size());
        const std::optional<std::size_t> index = index_of(payload.substr(at, end - at));
        if (!index)
            return every();
        named.bits_ |= bit_of(*index);
        at = end + 1;
    }
    return named;
}

std::string TableSet::payload() const
{
    std::string names;
    for (std::size_t i = 0; i < table_count; ++i)
        if (bits_ & bit_of(i))
            names.append(names.empty() ? "" : ",").append(table_names()[i]);
    return names;
}

Announcement Announcement::read(std::string_view payload)
{
    Announcement read{TableSet::announced(payload), std::vector<std::int64_t>{}};
    if (!read.tables.meets({GarageTable::invoices}))
        return read;
    const std::size_t mark = payload.find(rows_mark);
    read.invoices = mark == std::string_view::npos || read.tables == TableSet::every()
                        ? std::nullopt
                        : identifiers_in(payload.substr(mark + rows_mark.size()));
    return read;
}

std::string Announcement::payload() const
{
    std::string text = tables.payload();
    if (!invoices || invoices->empty() || !tables.meets({GarageTable::invoices}))
        return text;
    text += rows_mark;
    for (std::size_t i = 0; i < invoices->size(); ++i)
        text.append(i == 0 ? "" : ",").append(std::to_string((*invoices)[i]));
    return text.size() < announcement_bytes ? text : tables.payload();
}

Announcement& Announcement::operator|=(const Announcement& later)
{
    tables |= later.tables;
    if (invoices && later.invoices)
        invoices->insert(invoices->end(), later.invoices->begin(), later.invoices->end());
    else
        invoices.reset();
    return *this;
}

} // namespace garage
