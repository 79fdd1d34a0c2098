/*
 * Times pairs of jobs against each other and prints how they compare. run_pairs sets up the
 * screen, the fonts and the garage, registers each pair with Google Benchmark and, once they have
 * run, has RatioReporter print its table. run_pair alternates the two sides of a pair and leaves
 * its figures in the state's counters, where the reporter looks them up by name, so the names must
 * agree in both places. The remaining functions let a pair wait for windows and lists, work in an
 * empty garage or measure memory.
 */
#include "bench/paired.h"

#include "bench/bare_file.h"
#include "bench/table_rows.h"
#include "bench/ten_year_garage.h"
#include "fonts/pinned_fonts.h"
#include "settings/settings_file.h"

#include "store/store.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeView>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <malloc.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

double median(const std::vector<double>& values)
{
    return quantile(values, 0.5);
}

double seconds_of(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// These counters have columns of their own in the table; a counter not named here, such as
// ours_peak_mb, lands under "other figures".
const char* const standard_counters[] = {"ours_ms", "bare_ms", "ratio", "ratio_low", "ratio_high", "samples"};

// Prints the runs as usual and, once all have run, one table row per pair.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    RatioReporter(std::span<const Pair> pairs, std::string program)
        : pairs_(pairs), program_(std::move(program))
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        // The base class still prints its usual lines. Kept for the table are single runs that
        // failed or carry a ratio; aggregates over repetitions are left out.
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration && (run.error_occurred || run.counters.count("ratio")))
                runs_.push_back(run);
    }

    void print_table() const
    {
        std::printf(
            "\n| program | pair (ours / bare) | ours ms | bare ms | ratio | spread | n | target | other "
            "figures |\n|---|---|---|---|---|---|---|---|---|\n");
        for (const auto& run : runs_)
            for (const auto& pair : pairs_) {
                if (run.run_name.function_name != pair.name)
                    continue;
                // A failed run may lack the counters, and at() below would throw on a missing one,
                // so its row ends here.
                if (run.error_occurred) {
                    std::printf("| %s | %s | | | | | | FAILED: %s | |\n", program_.c_str(), pair.what,
                                run.error_message.c_str());
                    continue;
                }
                const auto& c = run.counters;
                std::string others;
                for (const auto& [name, counter] : c)
                    if (std::find(std::begin(standard_counters), std::end(standard_counters), name) ==
                        std::end(standard_counters))
                        others += (others.empty() ? "" : ", ") + name + " " + figure(counter.value);
                if (pair.growth == Growth::n_log_n)
                    others += (others.empty() ? "" : ", ") + std::string("grows n log n");
                std::string target = "reported only";
                if (pair.target > 0)
                    target = "at most " + figure(pair.target) + ": " + verdict(c, pair.target);
                std::printf("| %s | %s | %.1f | %.1f | %.2f | %.2f-%.2f | %.0f | %s | %s |\n",
                            program_.c_str(), pair.what, c.at("ours_ms").value, c.at("bare_ms").value,
                            c.at("ratio").value, c.at("ratio_low").value, c.at("ratio_high").value,
                            c.at("samples").value, target.c_str(), others.c_str());
            }
        std::fflush(stdout);
    }

private:
    // A floor that the action beats in the whole middle half of its turns does less than the
    // action's result needs, or does it worse; an action that merely sits at its floor reads
    // above the mark in some of them.
    static const char* verdict(const benchmark::UserCounters& c, double target)
    {
        // ratio_high is the upper quartile. At 0.93 the floor is called too weak even if the
        // median meets the target; at 0.97 the median decides.
        constexpr double weak_floor = 0.95;
        if (c.at("ratio_high").value < weak_floor)
            return "floor too weak";
        return c.at("ratio").value <= target ? "met" : "MISSED";
    }

    static std::string figure(double value)
    {
        char text[32];
        std::snprintf(text, sizeof text, value >= 100 ? "%.0f" : "%.2f", value);
        return text;
    }

    // Only a view, so the caller's pairs must outlive the reporter.
    std::span<const Pair> pairs_;
    std::string program_;
    std::vector<Run> runs_;
};

long status_kilobytes(const char* field)
{
    // A line reads like "VmHWM:   5120 kB": strtol starts after the field name, skips the blanks
    // and stops at the unit, giving 5120. A field that isn't found gives 0.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::strlen(field), nullptr, 10);
    return 0;
}

// A larger garage takes longer a turn; it gets as many turns for its median, unless
// GARAGE_BENCH_SECONDS says how long each pair takes its turns.
double seconds_a_pair()
{
    bool given = false;
    // An unset or non-numeric variable leaves given false, and zero or less is refused too; the
    // default is then 2 s at scale 1 and 20 s at scale 10.
    const double seconds = qEnvironmentVariable("GARAGE_BENCH_SECONDS").toDouble(&given);
    return given && seconds > 0 ? seconds : 2.0 * garage_scale();
}

} // namespace

void nothing() {}

void grows_with(benchmark::State& state, std::size_t rows)
{
    state.counters["growth_rows"] = static_cast<double>(rows);
}

void grows_with_invoice_lines(benchmark::State& state)
{
    BareFile file;
    auto lines = file.query("SELECT count(*) FROM invoice_items");
    grows_with(state, lines.step() ? static_cast<std::size_t>(lines.whole(0)) : 0);
}

void run_pair(benchmark::State& state, const Side& ours, const Side& bare)
{
    std::vector<double> ours_times, bare_times, ratios;
    for (auto _ : state) {
        // Taking turns at going first keeps a warm cache from favouring either side.
        const bool bare_first = bare_times.size() % 2 == 0;
        double ours_time = 0, bare_time = 0;
        for (int turn = 0; turn < 2; ++turn) {
            // With bare_first true, turn 0 picks bare and turn 1 ours; with it false, the order
            // swaps. So the first iteration runs bare then ours, the second ours then bare.
            const Side& side = (turn == 0) == bare_first ? bare : ours;
            side.prepare();
            (&side == &bare ? bare_time : ours_time) = seconds_of(side.work);
        }
        ours_times.push_back(ours_time);
        bare_times.push_back(bare_time);
        // The ratio is taken within each iteration, so it need not equal ours_ms / bare_ms. Times
        // of 10, 20, 60 against 10, 5, 20 give medians 20 and 10, but ratios 1, 4, 3 with median
        // 3.
        ratios.push_back(ours_time / bare_time);
        // Only our side's time counts towards the benchmark's minimum time; the bare side and both
        // preparations lengthen the real run beyond it.
        state.SetIterationTime(ours_time);
    }
    state.counters["ours_ms"] = median(ours_times) * 1e3;
    state.counters["bare_ms"] = median(bare_times) * 1e3;
    state.counters["ratio"] = median(ratios);
    state.counters["ratio_low"] = quantile(ratios, 0.25);
    state.counters["ratio_high"] = quantile(ratios, 0.75);
    state.counters["samples"] = static_cast<double>(ratios.size());
    // Once more, untimed, for the memory the action takes at its peak beyond what was resident.
    ours.prepare();
    // Taken after prepare, so memory that the preparation leaves resident belongs to the baseline
    // and not to the action.
    const double resident = watch_peak_resident();
    ours.work();
    state.counters["ours_peak_mb"] = (peak_resident() - resident) / 1e6;
}

void let_the_view_respond()
{
    QCoreApplication::processEvents();
}

void let_the_list_fill(QAbstractItemView& view)
{
    // With no receiver named, the posted layout requests of every object are delivered, while
    // other posted events stay queued. doItemsLayout then lays the rows out at once instead of
    // waiting for the view's own delayed layout.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    view.doItemsLayout();
}

Side list_refill(QPushButton& button, QAbstractItemView& list, std::function<void()> prepare)
{
    // The button and the list are held by reference, so both must outlive the returned Side.
    return {std::move(prepare), [&button, &list] {
                button.click();
                let_the_list_fill(list);
            }};
}

namespace {

// Notes the first paint of a window and of each list shown in it.
class PaintWatch : public QObject
{
public:
    explicit PaintWatch(QWidget& window)
    {
        watch(&window);
        // A combo box's pop-up list is shown only when it is opened.
        for (auto* view : window.findChildren<QAbstractItemView*>())
            if (view->isVisible())
                watch(view->viewport());
    }
    bool done() const { return waiting_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter comes off at the first paint, so each widget is noted once.
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            std::erase(waiting_, watched);
        }
        // False passes the event on, so the widget still paints itself.
        return false;
    }

private:
    void watch(QObject* widget)
    {
        widget->installEventFilter(this);
        waiting_.push_back(widget);
    }

    // Widgets that have not painted yet; the watch is done when this is empty.
    std::vector<QObject*> waiting_;
};

} // namespace

void let_the_window_paint(QWidget& window)
{
    // The window is painted when the platform has shown it, as the event loop lets it; until each
    // of its lists has painted its rows, the user is still waiting.
    PaintWatch watch(window);
    // The watch is installed before any event is handled here, so the first paint cannot slip by.
    // The time limit turns a widget that never paints into an error instead of an endless wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!watch.done() && std::chrono::steady_clock::now() < give_up)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!watch.done())
        throw std::runtime_error("the window's lists were never painted");
}

void in_empty_garage(const std::function<void()>& work)
{
    static QTemporaryDir folder;
    // The lambda runs on the first call only; later calls reuse the same folder, including
    // whatever earlier work left in it. The folder lasts until the program ends.
    static const bool made = [] {
        const QString garage = QDir::currentPath();
        QDir::setCurrent(folder.path());
        initialize_db(Store());
        QDir::setCurrent(garage);
        return true;
    }();
    (void)made;
    const QString garage = QDir::currentPath();
    QDir::setCurrent(folder.path());
    work();
    QDir::setCurrent(garage);
}

QWidget* window_named(const char* object_name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String(object_name))
            return w;
    return nullptr;
}

void close_windows_named(const char* object_name)
{
    // The search starts afresh after each delete, so no pointer to a widget destroyed along with
    // its window is used.
    while (QWidget* w = window_named(object_name))
        delete w;
    let_the_view_respond();
}

void write_letterhead()
{
    // QFile::copy does not overwrite, so this throws if the working directory already has the
    // logo.
    if (!QDir().mkpath("images") || !QFile::copy(GARAGE_IMAGES "/Garage.png", "images/Garage.png"))
        throw std::runtime_error("cannot put the logo into the working directory");
    // The stream is a temporary, closed at the end of the statement, so the details are on disk
    // before the function returns.
    std::ofstream(settings_file) << "Name: Corvane Motors\nAddress1: 12 Station Road\nAddress2: Northbridge\n"
                                    "Postcode: NB1 4QT\nContact Number: 01632 960123\n"
                                    "VAT Number: GB123456789\nVAT Enabled: True\n";
}

double heap_in_use()
{
    const struct mallinfo2 heap = mallinfo2();
    // glibc counts large blocks that it maps separately in hblkhd, not in uordblks; without the
    // sum, a big buffer would go missing.
    return static_cast<double>(heap.uordblks + heap.hblkhd);
}

double watch_peak_resident()
{
    // Free heap pages go back to the kernel first. Otherwise the work could reuse pages that are
    // still resident, and its memory would not show as a rise.
    malloc_trim(0);
    // Writing 5 starts the kernel's peak resident figure again from the present one.
    std::ofstream("/proc/self/clear_refs") << "5";
    return peak_resident();
}

double peak_resident()
{
    // The kernel gives this figure in units of 1024 bytes.
    return static_cast<double>(status_kilobytes("VmHWM:")) * 1024.0;
}

void expect(benchmark::State& state, bool holds, const char* what)
{
    // This marks the run as failed but does not leave the caller, whose code goes on after the
    // call.
    if (!holds)
        state.SkipWithError(what);
}

int run_pairs(int argc, char** argv, std::span<const Pair> pairs, const std::function<void()>& in_garage)
{
    // The screen and the fonts the tests see, so a window's cost does not depend on the machine.
    unsetenv("QT_QPA_PLATFORM");
    const std::string screen = pin_desk_screen();
    pin_fonts();
    // The platform is chosen when the application is made, so the environment has to be settled by
    // now. Qt also strips its own options from argv here, before the benchmark library rejects
    // those it doesn't know.
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    enter_ten_year_garage();
    if (in_garage)
        in_garage();
    for (const auto& pair : pairs) {
        // Manual time makes the library use what run_pair reports through SetIterationTime instead
        // of timing the whole loop, bare side included.
        auto* registered =
            benchmark::RegisterBenchmark(pair.name, pair.run)->Unit(benchmark::kMillisecond)->UseManualTime();
        // A fixed number of samples replaces the minimum time.
        if (pair.samples > 0)
            registered->Iterations(pair.samples);
        else
            registered->MinTime(seconds_a_pair());
    }
    const std::string program = QFileInfo(QString::fromLocal8Bit(argv[0])).fileName().toStdString();
    // The scale is added to the program's name only when it isn't 1.
    RatioReporter reporter(pairs, garage_scale() == 1 ? program
                                                      : program + " (" + garage_name(garage_scale()) + ")");
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_table();
    benchmark::Shutdown();
    std::remove(screen.c_str());
    return 0;
}

} // namespace garage::bench
