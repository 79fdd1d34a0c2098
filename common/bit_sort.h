#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <span>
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

// A stable sort of keys by the lowest bytes of the bits bits_of gives each, one byte a pass from the
// lowest, skipping bytes that all keys share; room is as long as keys, and the sorted keys end in
// keys.
template <typename Key, typename BitsOf>
void sort_by_low_bytes(std::span<Key> keys, std::span<Key> room, BitsOf bits_of, std::size_t bytes)
{
    const std::size_t n = keys.size();
    // A few keys are sorted quicker by comparing them than by counting their bytes.
    if (n < 64) {
        const std::uint64_t mask = bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
        std::stable_sort(keys.begin(), keys.end(), [&](const Key& a, const Key& b) {
            return (bits_of(a) & mask) < (bits_of(b) & mask);
        });
        return;
    }
    std::array<std::array<std::size_t, 256>, 8> counts{};
    for (const Key& k : keys) {
        const std::uint64_t bits = bits_of(k);
        for (std::size_t b = 0; b < bytes; ++b)
            ++counts[b][(bits >> (8 * b)) & 0xFF];
    }
    Key* from = keys.data();
    Key* to = room.data();
    for (std::size_t b = 0; b < bytes; ++b) {
        auto& count = counts[b];
        if (std::find(count.begin(), count.end(), n) != count.end())
            continue;
        std::size_t start = 0;
        for (std::size_t& c : count)
            start += std::exchange(c, start);
        for (std::size_t i = 0; i < n; ++i)
            to[count[(bits_of(from[i]) >> (8 * b)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != keys.data())
        std::copy(from, from + n, keys.data());
}

// A stable sort of a few keys by less, in place: a run of names that share their start is most
// often short.
template <typename Iterator, typename Less> void sort_few(Iterator first, Iterator last, Less less)
{
    if (last - first > 32) {
        std::stable_sort(first, last, less);
        return;
    }
    for (Iterator next = first + (first != last); next < last; ++next) {
        auto key = std::move(*next);
        Iterator at = next;
        for (; at != first && less(key, *(at - 1)); --at)
            *at = std::move(*(at - 1));
        *at = std::move(key);
    }
}

// Calls run(first, last) for each run of two or more neighbouring keys with the same bits.
template <typename Iterator, typename BitsOf, typename Run>
void each_run_of_equal_bits(Iterator first, Iterator end, BitsOf bits_of, Run run)
{
    while (first != end) {
        const std::uint64_t bits = bits_of(*first);
        Iterator last = first + 1;
        while (last != end && bits_of(*last) == bits)
            ++last;
        if (last - first > 1)
            run(first, last);
        first = last;
    }
}

// A stable sort of keys that each hold the first 64 bits of a longer value, and the next 64 bits
// of it: by the first bits without comparisons, then each run of keys of the same first bits by the
// next (counted, for a long run), and only a run of keys the same in both by less, which looks
// further. The keys are dealt out by their highest byte first, and each of its piles, small enough
// to stay in the processor's cache however long the list, sorted by the bytes below it: the sort's
// time so keeps in step with the number of keys.
template <typename Key, typename BitsOf, typename NextBitsOf, typename Less>
void sort_by_leading_bits(std::vector<Key>& keys, BitsOf bits_of, NextBitsOf next_bits_of, Less less)
{
    const std::size_t n = keys.size();
    std::vector<Key> room(n);
    std::array<std::size_t, 257> starts{};
    for (const Key& k : keys)
        ++starts[(bits_of(k) >> 56) + 1];
    for (std::size_t t = 0; t < 256; ++t)
        starts[t + 1] += starts[t];
    std::array<std::size_t, 256> next{};
    std::copy(starts.begin(), starts.end() - 1, next.begin());
    for (const Key& k : keys)
        room[next[bits_of(k) >> 56]++] = k;
    for (std::size_t t = 0; t < 256; ++t) {
        const std::size_t first = starts[t], count = starts[t + 1] - starts[t];
        if (count > 1)
            sort_by_low_bytes(std::span<Key>(room).subspan(first, count),
                              std::span<Key>(keys).subspan(first, count), bits_of, 7);
    }
    keys.swap(room);
    each_run_of_equal_bits(keys.begin(), keys.end(), bits_of, [&](auto first, auto last) {
        const auto count = static_cast<std::size_t>(last - first);
        const auto at = static_cast<std::size_t>(first - keys.begin());
        sort_by_low_bytes(std::span<Key>(keys).subspan(at, count), std::span<Key>(room).subspan(at, count),
                          next_bits_of, 8);
        each_run_of_equal_bits(first, last, next_bits_of,
                               [&](auto same, auto end) { sort_few(same, end, less); });
    });
}

} // namespace garage
