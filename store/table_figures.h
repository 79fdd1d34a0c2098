#pragma once

#include "store/engine.h"
#include "store/schema.h"

#include <bit>
#include <cstdint>
#include <string>
#include <string_view>

namespace garage {

// A 64-bit FNV-1a over the cells of a table's rows in id order, each cell as its kind and its
// value (doubles as their bits, texts with their length), computed alike over the file and the
// server.
class Checksum
{
public:
    void null() { byte(0); }
    void whole(std::int64_t value) { tagged(1, static_cast<std::uint64_t>(value)); }
    void real(double value) { tagged(2, std::bit_cast<std::uint64_t>(value)); }
    void text(std::string_view bytes)
    {
        tagged(3, bytes.size());
        for (const char c : bytes)
            byte(static_cast<unsigned char>(c));
    }
    std::uint64_t value() const { return hash_; }

private:
    void byte(unsigned char b)
    {
        hash_ ^= b;
        hash_ *= 0x100000001b3ULL;
    }
    void tagged(unsigned char tag, std::uint64_t value)
    {
        byte(tag);
        for (int i = 0; i < 8; ++i)
            byte(static_cast<unsigned char>(value >> (8 * i)));
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

struct Figures
{
    std::int64_t rows = 0;
    std::uint64_t checksum = 0;
    bool operator==(const Figures&) const = default;
};

// "12 rows, checksum 00ab..."
std::string figures_text(const Figures& figures);

// The figures of the table as the session's store holds it, read in id order.
Figures figures_of(Session& session, const TableSchema& table);

} // namespace garage
