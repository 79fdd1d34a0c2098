#pragma once

#include <benchmark/benchmark.h>
#include <functional>
#include <string>
#include <vector>

namespace garage::bench {

// The value below which the given share of the values lies, taken between neighbours; NaN for none.
double quantile(std::vector<double> values, double share);

// A figure of a case's run, or NaN when the case did not give it.
double counter(const benchmark::BenchmarkReporter::Run& run, const char* name);

// A figure in a table's cell, blank for NaN.
std::string figure(double value, const char* format = "%.1f");
// The cells of a table's row, between its bars.
std::string joined(const std::vector<std::string>& cells);

// The rows of a readable table that one case's run gives from its counters, each without the
// program's column, which is put in front of it.
using TableRows = std::function<std::vector<std::string>(const benchmark::BenchmarkReporter::Run&)>;

// Runs the registered cases, the console showing each as usual and, as soon as a case has run, its
// rows of the table (bench/run_all.sh gathers the lines that begin "| program |"). A case that failed
// gives one row with its name and why.
int run_with_table(int argc, char** argv, const std::string& program, const TableRows& rows);

// A program's main: runs run, and ends with status 1 and the program's name and why on standard
// error when it throws.
int main_of(const char* program, int argc, char** argv, int (*run)(int, char**));

} // namespace garage::bench
