#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace garage {

class Store;

// One customer record of the summary; customers are told apart by their name text alone.
struct CustomerTotals
{
    std::string_view name; // the bytes the store holds, kept by the totals the record is part of

    double sales = 0.0;
    double profit = 0.0;
};

// The sums of a period. The customers' names lie end to end in one block that the records look
// into, so the totals move but are not copied.
struct PeriodTotals
{
    PeriodTotals() = default;
    PeriodTotals(PeriodTotals&&) = default;
    PeriodTotals& operator=(PeriodTotals&&) = default;

    std::vector<char> names;
    std::vector<CustomerTotals> customers; // in the order of their first line
    double revenue = 0.0;
    double profit = 0.0;
    bool any_lines = false;
};

// A "DD-MM-YYYY" date as one number that sorts in calendar order (year, month, day). The day
// may be one digit or a blank and one digit, the month one digit; nothing when the text is not
// in that form or names no real day.
std::optional<int> calendar_day(std::string_view text);

// Sums the invoice lines of the days from first to last, both included, whose invoice,
// customer and product are all still in the store.
PeriodTotals gather_period(const Store& store, int first_day, int last_day);

enum class SummaryOutcome {
    dates_missing,   // a date was left empty
    dates_malformed, // a date is not a real day in the date form
    no_invoices,     // no line of the period to sum
    written,
};

struct SummaryResult
{
    SummaryOutcome outcome;
    QString file_name; // the summary written, when it was
};

// The summary of a period given as two date texts, exactly as typed, written to a CSV file.
SummaryResult calculate_and_export(const Store& store, const QString& start_date, const QString& end_date);

// Writes the summary file and gives its name.
QString export_to_csv(const std::vector<CustomerTotals>& results, double total_revenue, double total_vat,
                      double total_profit, const QString& start_date, const QString& end_date);

// One record of the summary file with its CR LF. A field is quoted, its double quotes doubled,
// only when it holds a comma, a double quote, a CR or an LF; no fields give the empty record.
QString csv_record(const QStringList& fields);

// The file a period's summary is written to, named from the date texts as typed.
QString summary_file_name(const QString& start_date, const QString& end_date);

} // namespace garage
