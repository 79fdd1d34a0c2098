#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garage {

// The tables a server holds, in the order server_tables() gives them.
enum class GarageTable : std::uint8_t {
    customers,
    products,
    invoices,
    invoice_items,
    bookings,
    garage_settings
};

// Some of the tables a server holds: those a transaction wrote, which its commit announces to the
// other desks, or those whose rows a list shows.
class TableSet
{
public:
    TableSet() = default;
    TableSet(std::initializer_list<GarageTable> tables);
    static TableSet every();

    // The tables a statement writes: none for one that writes no rows, such as a read, even one that
    // locks its rows; every table for a write whose table its text does not plainly name.
    static TableSet written_by(std::string_view sql);
    // The tables an announcement's payload names, before any rows it names; every table for an
    // empty payload, as a desk that names none sends, or for one that names anything else.
    static TableSet announced(std::string_view payload);
    // The names, comma-separated, in the order of server_tables(): an announcement's payload.
    std::string payload() const;

    bool empty() const { return bits_ == 0; }
    bool meets(TableSet other) const { return (bits_ & other.bits_) != 0; }
    TableSet& operator|=(TableSet other)
    {
        bits_ |= other.bits_;
        return *this;
    }
    bool operator==(const TableSet&) const = default;

private:
    std::uint8_t bits_ = 0;
};

// What one commit, or several taken together, announces: the tables written and, when every write
// of the invoices named its row, the invoices inserted or deleted, so that a list of them reads
// only those again.
struct Announcement
{
    TableSet tables;
    // Nothing when some write of the invoices did not say which rows it wrote.
    std::optional<std::vector<std::int64_t>> invoices = std::vector<std::int64_t>{};

    // What a desk that cannot tell what changed takes in: everything.
    static Announcement everything() { return {TableSet::every(), std::nullopt}; }
    // The payload as a desk sends it: the tables' names, then ";invoices=" and the identifiers
    // when they are known and fit; a payload without identifiers leaves the invoices unknown when
    // it names them.
    static Announcement read(std::string_view payload);
    std::string payload() const;
    Announcement& operator|=(const Announcement& later);
};

// A server takes payloads of fewer bytes than this; one that would carry more identifiers names
// only its tables.
inline constexpr std::size_t announcement_bytes = 7900;

} // namespace garage
