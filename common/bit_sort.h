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
// quick. Every byte's counts are taken in one read of the keys.
template <typename Key, typename BitsOf> void sort_by_bits(std::vector<Key>& keys, BitsOf bits_of)
{
    const std::size_t n = keys.size();
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const Key& k : keys) {
        const std::uint64_t bits = bits_of(k);
        for (std::size_t b = 0; b < 8; ++b)
            ++counts[b][(bits >> (8 * b)) & 0xFF];
    }
    std::vector<Key> moved;
    for (std::size_t b = 0; b < 8; ++b) {
        auto& count = counts[b];
        if (std::find(count.begin(), count.end(), n) != count.end())
            continue;
        std::size_t start = 0;
        for (std::size_t& c : count)
            start += std::exchange(c, start);
        moved.resize(n);
        for (const Key& k : keys)
            moved[count[(bits_of(k) >> (8 * b)) & 0xFF]++] = k;
        keys.swap(moved);
    }
}

} // namespace garage
