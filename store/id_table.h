#pragma once

#include "store/engine.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace garage {

// The rows of a table by their identifier, for a join done in memory. Identifiers come from the
// store in rising order and mostly one after another, so a row is found by its place; one far
// beyond the rows read so far (a hand-edited identifier) is kept in a hash map instead, so it
// cannot make the table huge. The places are kept in blocks of a fixed size that never move, so
// the table grows by one block at a time and is never copied as it grows: at its largest it holds
// no more than the rows it keeps.
template <typename T> class IdTable
{
public:
    explicit IdTable(T absent) : absent_(absent) {}

    void put(std::int64_t id, T value)
    {
        if (id >= 0 && static_cast<std::uint64_t>(id) < 2 * (count_ + 1) + 65'536) {
            const auto at = static_cast<std::uint64_t>(id);
            while (at >= places_)
                add_block();
            blocks_[at >> block_bits][at & block_mask] = value;
        } else {
            beyond_[id] = value;
        }
        ++count_;
    }
    T find(std::int64_t id) const
    {
        // A negative identifier reads as one beyond every place.
        const auto at = static_cast<std::uint64_t>(id);
        if (at < places_)
            return blocks_[at >> block_bits][at & block_mask];
        if (beyond_.empty())
            return absent_;
        const auto found = beyond_.find(id);
        return found == beyond_.end() ? absent_ : found->second;
    }

    // Asks the processor to bring the place of the identifier into its caches, so that a find of
    // it a little later does not wait for memory; an identifier kept apart is left alone.
    void fetch_ahead(std::int64_t id) const
    {
        const auto at = static_cast<std::uint64_t>(id);
        if (at < places_)
            __builtin_prefetch(&blocks_[at >> block_bits][at & block_mask]);
    }

private:
    static constexpr unsigned block_bits = 14;
    static constexpr std::uint64_t block_size = std::uint64_t{1} << block_bits;
    static constexpr std::uint64_t block_mask = block_size - 1;

    void add_block()
    {
        auto block = std::make_unique_for_overwrite<T[]>(block_size);
        std::fill_n(block.get(), block_size, absent_);
        blocks_.push_back(std::move(block));
        places_ += block_size;
    }

    T absent_;
    std::uint64_t count_ = 0;
    std::uint64_t places_ = 0;
    std::vector<std::unique_ptr<T[]>> blocks_;
    std::unordered_map<std::int64_t, T> beyond_;
};

// A join key as the store compares it: an identifier column matches only a whole number, so a
// hand-edited text or fraction there joins nothing. Taken from the row as its own type, so an
// engine's statement known by its type is read without a call through the interface.
template <typename Row> std::optional<std::int64_t> key_of(const Row& row, int column)
{
    const Cell cell = row.cell(column);
    if (cell.type != CellType::whole)
        return std::nullopt;
    return cell.whole;
}

} // namespace garage
