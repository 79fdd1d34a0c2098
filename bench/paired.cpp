#include "bench/paired.h"

#include "bench/ten_year_garage.h"

#include <QApplication>
#include <QTreeView>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double seconds_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the runs as usual and, once all have run, each pair's ratio against its target.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    explicit RatioReporter(std::span<const Pair> pairs) : pairs_(pairs) {}

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            const auto ratio = run.counters.find("ratio");
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && ratio != run.counters.end())
                ratios_.emplace_back(run.run_name.function_name, ratio->second.value);
        }
    }

    void print_ratios() const
    {
        std::printf("\nRatios of median times, the list's work against the bare work in the same run:\n");
        for (const auto& [name, ratio] : ratios_)
            for (const auto& pair : pairs_)
                if (name == pair.name && pair.target <= 0)
                    std::printf("  %-70s %5.2f  (reported only)\n", pair.what, ratio);
                else if (name == pair.name)
                    std::printf("  %-70s %5.2f  (target at most %.1f: %s)\n", pair.what, ratio, pair.target,
                                ratio <= pair.target ? "met" : "MISSED");
        std::fflush(stdout);
    }

private:
    std::span<const Pair> pairs_;
    std::vector<std::pair<std::string, double>> ratios_;
};

} // namespace

void nothing() {}

void run_pair(benchmark::State& state, const Side& ours, const Side& bare)
{
    std::vector<double> ours_times, bare_times;
    for (auto _ : state) {
        // Taking turns at going first keeps a warm cache from favouring either side.
        const bool bare_first = bare_times.size() % 2 == 0;
        double ours_time = 0, bare_time = 0;
        for (int turn = 0; turn < 2; ++turn) {
            const Side& side = (turn == 0) == bare_first ? bare : ours;
            side.prepare();
            (&side == &bare ? bare_time : ours_time) = seconds_of(side.work);
        }
        ours_times.push_back(ours_time);
        bare_times.push_back(bare_time);
        state.SetIterationTime(ours_time);
    }
    const double ours_median = median(ours_times), bare_median = median(bare_times);
    state.counters["ours_ms"] = ours_median * 1e3;
    state.counters["bare_ms"] = bare_median * 1e3;
    state.counters["ratio"] = ours_median / bare_median;
}

void let_the_view_respond()
{
    QCoreApplication::processEvents();
}

void let_the_list_fill(QAbstractItemView& view)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view.doItemsLayout();
}

void expect(benchmark::State& state, bool holds, const char* what)
{
    if (!holds)
        state.SkipWithError(what);
}

int run_pairs(int argc, char** argv, std::span<const Pair> pairs)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    enter_ten_year_garage();
    for (const auto& pair : pairs)
        benchmark::RegisterBenchmark(pair.name, pair.run)
            ->Unit(benchmark::kMillisecond)
            ->UseManualTime()
            ->MinTime(2.0);
    RatioReporter reporter(pairs);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}

} // namespace garage::bench
