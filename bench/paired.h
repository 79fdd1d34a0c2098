#pragma once

#include "tests/support/gestures.h"

#include <benchmark/benchmark.h>
#include <functional>
#include <span>

class QAbstractItemView;
class QTreeView;

namespace garage::bench {

// One side of a pair: what a user waits for, or the bare work it cannot avoid.
struct Side
{
    std::function<void()> prepare; // untimed: brings the data back to where the work starts
    std::function<void()> work;
};

void nothing();

// Times both sides in turns, in the same iterations, so a busy machine slows both alike; the
// counters give the median times and their ratio.
void run_pair(benchmark::State& state, const Side& ours, const Side& bare);

// The list has been filled or sorted for the user only when the view has caught up with it.
void let_the_view_respond();

// A list is filled once its rows are in the model and the view has laid them out (its scroll
// range and row positions set); the first paint that follows is left out. Whatever paint stays
// pending is let through by the next untimed step.
void let_the_list_fill(QAbstractItemView& view);

using testing::click_heading;

void expect(benchmark::State& state, bool holds, const char* what);

struct Pair
{
    const char* name;
    void (*run)(benchmark::State&);
    const char* what;
    double target; // 0 for a figure reported without a target
};

// Runs the pairs in the ten-year garage, with windows on the offscreen platform and the usual
// benchmark options, and prints each pair's ratio against its target.
int run_pairs(int argc, char** argv, std::span<const Pair> pairs);

} // namespace garage::bench
