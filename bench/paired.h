#pragma once

#include "common/bit_sort.h"
#include "tests/support/gestures.h"

#include <benchmark/benchmark.h>
#include <charconv>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QAbstractItemView;
class QPushButton;
class QTreeView;
class QWidget;

namespace garage::bench {

// One side of a pair: what a user waits for, or the bare work it cannot avoid.
struct Side
{
    std::function<void()> prepare; // untimed: brings the data back to where the work starts
    std::function<void()> work;
};

void nothing();

// The cheapest container of a column's texts, as a bare read fills it: the texts end to end in one
// string, as the program's lists keep them, with no heap string per cell.
struct Texts
{
    std::string text;
    std::vector<std::uint32_t> ends;

    void add(std::string_view utf8)
    {
        text.append(utf8);
        ends.push_back(static_cast<std::uint32_t>(text.size()));
    }
    void add(const unsigned char* utf8, int bytes)
    {
        add({reinterpret_cast<const char*>(utf8), static_cast<std::size_t>(bytes)});
    }
    // A number as a list shows it: a whole number in decimal, an amount as the shortest fixed text
    // that reads back to it.
    void add(std::int64_t whole)
    {
        char digits[24];
        add({digits,
             static_cast<std::size_t>(std::to_chars(digits, digits + sizeof digits, whole).ptr - digits)});
    }
    void add(double amount)
    {
        char digits[400];
        add({digits, static_cast<std::size_t>(
                         std::to_chars(digits, digits + sizeof digits, amount, std::chars_format::fixed).ptr -
                         digits)});
    }
    std::size_t size() const { return ends.size(); }
    std::string_view operator[](std::size_t cell) const
    {
        const std::uint32_t start = cell == 0 ? 0 : ends[cell - 1];
        return std::string_view(text).substr(start, ends[cell] - start);
    }
};

// A text as a sort by its bytes takes it in its cheapest form: its first eight bytes as one number
// that orders as they do (zero bytes after a shorter text), the next eight as another, and the text
// where it lies for ties.
struct TextKey
{
    std::uint64_t leading = 0;
    std::uint64_t second = 0;
    std::string_view text;

    TextKey() = default;
    explicit TextKey(std::string_view utf8) : text(utf8)
    {
        // Eight bytes from a place in the text as a number, zero bytes past its end.
        const auto bytes_at = [utf8](std::size_t from) {
            std::uint64_t bits = 0;
            for (std::size_t i = from; i < from + 8; ++i)
                bits = bits << 8 | (i < utf8.size() ? static_cast<unsigned char>(utf8[i]) : 0u);
            return bits;
        };
        leading = bytes_at(0);
        second = bytes_at(8);
    }
    bool operator<(const TextKey& other) const
    {
        if (leading != other.leading)
            return leading < other.leading;
        return second != other.second ? second < other.second : text < other.text;
    }
};

// The least a sort of a list by a number column does: each row's key made from the value it holds
// (the value's ordered bits, flipped for a descending sort, beside the row they stand for, since the
// order of the rows is the result and the sorted values alone do not give it), then a byte-wise
// stable sort of the keys. keys keeps its room from one sort to the next.
struct RowKey
{
    std::uint32_t high;
    std::uint32_t low;
    std::uint32_t row;
};

inline void sort_rows_by_value(std::span<const double> values, bool descending, std::vector<RowKey>& keys)
{
    keys.clear();
    keys.reserve(values.size());
    for (std::size_t r = 0; r < values.size(); ++r) {
        const std::uint64_t bits = descending ? ~ordered_bits(values[r]) : ordered_bits(values[r]);
        keys.push_back({static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits),
                        static_cast<std::uint32_t>(r)});
    }
    sort_by_bits(keys, [](const RowKey& k) { return std::uint64_t{k.high} << 32 | k.low; });
}

// Room in texts for cells more cells of bytes more bytes, so a floor's read grows no buffer.
inline void reserve(Texts& texts, std::size_t cells, std::size_t bytes)
{
    texts.ends.reserve(texts.ends.size() + cells);
    texts.text.reserve(texts.text.size() + bytes);
}

// Times both sides in turns, in the same iterations, so a busy machine slows both alike; the
// counters give the median times, the median of the turns' ratios and the ratios' spread (the
// middle half of them).
void run_pair(benchmark::State& state, const Side& ours, const Side& bare);

// A window is open for the user once it has been painted with its list filled: the posted
// layouts are done and the whole window is painted at once, as its first show paints it.
void let_the_window_paint(QWidget& window);

// Runs work with the working directory in a garage whose store holds no rows, so a window opened
// there costs Qt's own making and painting of it and no reading: a window pair's bare side
// opens the same window there beside its bare read.
void in_empty_garage(const std::function<void()>& work);

// The top-level window of that object name, or none.
QWidget* window_named(const char* object_name);
// Deletes every top-level window of that name, one at a time since a window takes its combo boxes'
// pop-ups (top-level widgets too) with it, and lets the view catch up.
void close_windows_named(const char* object_name);

// Writes the garage's details with VAT on, and its logo, into the working directory, as a
// document is made from them.
void write_letterhead();

// Bytes the program has taken from the heap and not given back: the memory a list holds is the
// change across its filling.
double heap_in_use();
// The highest resident memory since the last call, in bytes; each call starts a new watch.
double watch_peak_resident();
double peak_resident();

// The list has been filled or sorted for the user only when the view has caught up with it.
void let_the_view_respond();

// A list is filled once its rows are in the model and the view has laid them out (its scroll
// range and row positions set); the first paint that follows is left out. Whatever paint stays
// pending is let through by the next untimed step.
void let_the_list_fill(QAbstractItemView& view);

// What the user waits for after pressing a button that refills a list: the click, to the refilled
// list. prepare brings the list back to where the press starts.
Side list_refill(QPushButton& button, QAbstractItemView& list,
                 std::function<void()> prepare = let_the_view_respond);

using testing::click_heading;

void expect(benchmark::State& state, bool holds, const char* what);

// How an action's work grows with the rows it handles, which each pair gives as its growth_rows
// figure: in proportion (reads, searches, summaries, openings and refreshes, and an action of a
// fixed number of rows, whose allowance then stays at its 1x time), or as n log n (sorts).
enum class Growth {
    rows,
    n_log_n,
};

// The rows an action's work grows with in this garage, for --growth to measure its allowance by.
void grows_with(benchmark::State& state, std::size_t rows);
// The same, for an action whose work reads every invoice line of the garage in the working
// directory.
void grows_with_invoice_lines(benchmark::State& state);

struct Pair
{
    const char* name;
    void (*run)(benchmark::State&);
    const char* what;
    double target;   // 0 for a figure reported without a target
    int samples = 0; // turns of each side when the time alone would give too few for a median
    Growth growth = Growth::rows;
};

// Runs the pairs in the ten-year garage (or the tenfold one, as GARAGE_BENCH_SCALE says), with
// windows on the offscreen platform and the usual benchmark options, and prints one table row
// per pair: its median ratio, spread and target.
// in_garage, when given, runs once inside the garage before the pairs.
int run_pairs(int argc, char** argv, std::span<const Pair> pairs,
              const std::function<void()>& in_garage = {});

} // namespace garage::bench
