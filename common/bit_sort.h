#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

namespace garage {

// A number as 64 bits that order as the numbers do: a negative number has every bit flipped,
// any other its sign bit set. Adding 0.0 first makes -0.0 equal to 0.0, as it compares.
inline std::uint64_t ordered_bits(double value)
{
    const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
    return (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
}

// A stable sort of keys by the 64 bits bits_of gives each, one byte at a time from the lowest
// (skipping bytes that all keys share): no comparisons, so a heading click on a long list stays
// quick. Every byte's counts are taken in one read of the keys. The last pass hands each key to
// place(at, key) with its place in the sorted order, so a caller that keeps only part of each key
// writes that part once rather than the whole keys and then the part. keys is left in an order of
// the passes before the last; moved is room the passes use.
template <typename Key, typename BitsOf, typename Place>
void place_by_bits(std::vector<Key>& keys, std::vector<Key>& moved, BitsOf bits_of, Place place)
{
    const std::size_t n = keys.size();
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const Key& k : keys) {
        const std::uint64_t bits = bits_of(k);
        for (std::size_t b = 0; b < 8; ++b)
            ++counts[b][(bits >> (8 * b)) & 0xFF];
    }
    std::array<std::size_t, 8> passes{};
    std::size_t pass_count = 0;
    for (std::size_t b = 0; b < 8; ++b)
        if (std::find(counts[b].begin(), counts[b].end(), n) == counts[b].end())
            passes[pass_count++] = b;
    for (std::size_t p = 0; p < pass_count; ++p) {
        const std::size_t b = passes[p];
        auto& count = counts[b];
        std::size_t start = 0;
        for (std::size_t& c : count)
            start += std::exchange(c, start);
        if (p + 1 == pass_count) {
            for (const Key& k : keys)
                place(count[(bits_of(k) >> (8 * b)) & 0xFF]++, k);
            return;
        }
        moved.resize(n);
        for (const Key& k : keys)
            moved[count[(bits_of(k) >> (8 * b)) & 0xFF]++] = k;
        keys.swap(moved);
    }
    for (std::size_t at = 0; at < n; ++at)
        place(at, keys[at]);
}

// The same, with the keys themselves put in their sorted order.
template <typename Key, typename BitsOf> void sort_by_bits(std::vector<Key>& keys, BitsOf bits_of)
{
    std::vector<Key> moved(keys.size());
    place_by_bits(keys, moved, bits_of, [&moved](std::size_t at, const Key& k) { moved[at] = k; });
    keys.swap(moved);
}

} // namespace garage
