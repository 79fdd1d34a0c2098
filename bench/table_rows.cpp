/*
 * Runs Google Benchmark cases and prints, after the usual console output, lines of a table with
 * bars between its cells. run_with_table gives the reporter the program's name and a function that
 * turns a run into rows; the reporter calls it for each run that succeeded and puts the program's
 * column in front. The helpers serve such functions: a missing figure travels as NaN and ends as a
 * blank cell.
 */
#include "bench/table_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <iostream>
#include <ostream>
#include <unistd.h>

namespace garage::bench {
namespace {

class TableReporter : public benchmark::ConsoleReporter
{
public:
    // Colours only on a terminal, so a log's rows begin with their bar for bench/run_all.sh.
    TableReporter(std::string program, const TableRows& rows)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), program_(std::move(program)),
          rows_(rows)
    {
    }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        std::ostream& out = GetOutputStream();
        for (const Run& run : runs) {
            // Aggregates over repetitions, such as a mean, arrive as runs of their own and give no
            // row.
            if (run.run_type != Run::RT_Iteration)
                continue;
            if (run.error_occurred) {
                out << "| " << program_ << " | " << run.benchmark_name() << " FAILED: " << run.error_message
                    << " |\n";
                continue;
            }
            for (const std::string& row : rows_(run))
                out << "| " << program_ << " | " << row << " |\n";
        }
        // A later case that hangs or ends the program leaves the rows already given.
        out.flush();
    }

private:
    std::string program_;
    // Held by reference, so the function must outlive the reporter.
    const TableRows& rows_;
};

} // namespace

double quantile(std::vector<double> values, double share)
{
    if (values.empty())
        return NAN;
    std::sort(values.begin(), values.end());
    // The share must lie from 0 to 1, as it becomes an index. For 10, 20, 30, 40 and 0.5, at is
    // 1.5 and the result 25.
    const double at = share * static_cast<double>(values.size() - 1);
    const auto below = static_cast<std::size_t>(at);
    // At a share of 1 nothing lies above, so the last value serves as both neighbours.
    const std::size_t above = std::min(below + 1, values.size() - 1);
    return values[below] + (values[above] - values[below]) * (at - static_cast<double>(below));
}

double counter(const benchmark::BenchmarkReporter::Run& run, const char* name)
{
    const auto found = run.counters.find(name);
    return found == run.counters.end() ? NAN : found->second.value;
}

std::string figure(double value, const char* format)
{
    if (std::isnan(value))
        return "";
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string joined(const std::vector<std::string>& cells)
{
    std::string row;
    for (const std::string& cell : cells)
        row += (row.empty() ? "" : " | ") + cell;
    return row;
}

int run_with_table(int argc, char** argv, const std::string& program, const TableRows& rows)
{
    benchmark::Initialize(&argc, argv);
    // Initialize takes out the flags it knows; one left over ends the program before a case runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter(program, rows);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

int main_of(const char* program, int argc, char** argv, int (*run)(int, char**))
{
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << program << ": " << e.what() << std::endl;
        return 1;
    }
}

} // namespace garage::bench
