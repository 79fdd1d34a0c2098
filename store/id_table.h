#pragma once

#include "store/engine.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace garage {

// The rows of a table by their identifier, for a join done in memory. Identifiers come from the
// store in rising order and mostly one after another, so a row is found by its place; one far
// beyond the rows read so far (a hand-edited identifier) is kept in a hash map instead, so it
// cannot make the table huge.
template <typename T> class IdTable
{
public:
    explicit IdTable(T absent) : absent_(absent) {}

    void put(std::int64_t id, T value)
    {
        if (id >= 0 && static_cast<std::uint64_t>(id) < 2 * (count_ + 1) + 65'536) {
            const auto at = static_cast<std::size_t>(id);
            if (at >= by_place_.size())
                by_place_.resize(std::max(at + 1, by_place_.size() * 3 / 2), absent_);
            by_place_[at] = value;
        } else {
            beyond_[id] = value;
        }
        ++count_;
    }
    T find(std::int64_t id) const
    {
        if (id >= 0 && static_cast<std::uint64_t>(id) < by_place_.size())
            return by_place_[static_cast<std::size_t>(id)];
        if (beyond_.empty())
            return absent_;
        const auto found = beyond_.find(id);
        return found == beyond_.end() ? absent_ : found->second;
    }

private:
    T absent_;
    std::uint64_t count_ = 0;
    std::vector<T> by_place_;
    std::unordered_map<std::int64_t, T> beyond_;
};

// A join key as the store compares it: an identifier column matches only a whole number, so a
// hand-edited text or fraction there joins nothing.
inline std::optional<std::int64_t> key_of(const Statement& row, int column)
{
    const Cell cell = row.cell(column);
    if (cell.type != CellType::whole)
        return std::nullopt;
    return cell.whole;
}

} // namespace garage
