#include "accounts/accounts_summary.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "common/modal.h"
#include "store/connection.h"

#include <QDate>
#include <QFile>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace garage::bench {
namespace {

// Takes the boxes of a run without showing them, keeping the last one to check the run's outcome.
class QuietModal : public Modal
{
public:
    void info(const QString& title, const QString&) override { last_ = title; }
    void error(const QString& title, const QString&) override { last_ = title; }
    bool ask_yes_no(const QString&, const QString&) override { return false; }
    std::optional<std::int64_t> ask_whole_number(const QString&, const QString&, std::int64_t,
                                                 std::int64_t) override
    {
        return std::nullopt;
    }
    QString last_;
};

struct Period
{
    std::string start, end;
};

// The bare work any summary must do: one statement that joins the lines of the period and sums
// them per customer name, read to the end.
double bare_summary(const Period& period)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(database_file, &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT customers.name, SUM(invoice_items.sale_price * invoice_items.quantity), "
                       "SUM((invoice_items.sale_price - products.cost_price) * invoice_items.quantity) "
                       "FROM invoices "
                       "JOIN customers ON invoices.customer_id = customers.id "
                       "JOIN invoice_items ON invoice_items.invoice_id = invoices.id "
                       "JOIN products ON invoice_items.product_id = products.id "
                       "WHERE substr(invoices.date, 7, 4) || substr(invoices.date, 4, 2) || "
                       "substr(invoices.date, 1, 2) BETWEEN ? AND ? "
                       "GROUP BY customers.name",
                       -1, &query, nullptr);
    auto sortable = [](const std::string& d) { return d.substr(6, 4) + d.substr(3, 2) + d.substr(0, 2); };
    const std::string first = sortable(period.start), last = sortable(period.end);
    sqlite3_bind_text(query, 1, first.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(query, 2, last.c_str(), -1, SQLITE_TRANSIENT);
    double revenue = 0;
    while (sqlite3_step(query) == SQLITE_ROW)
        revenue += sqlite3_column_double(query, 1);
    sqlite3_finalize(query);
    sqlite3_close(db);
    return revenue;
}

// The summary from the click to the closed file, timed in turns with the bare statement.
void summary_against_bare(benchmark::State& state, const Period& period)
{
    QuietModal boxes;
    install_modal(&boxes);
    const QString start = QString::fromStdString(period.start), end = QString::fromStdString(period.end);
    double bare_revenue = 0;
    run_pair(state, {nothing, [&] { calculate_and_export(start, end); }},
             {nothing, [&] { bare_revenue = bare_summary(period); }});
    install_modal(nullptr);
    expect(state, boxes.last_ == "Export Successful" && bare_revenue > 0, "the period gave no summary");
    QFile::remove(summary_file_name(start, end));
}

std::string invoice_date(const char* query)
{
    Connection connection;
    auto q = connection.prepare(query);
    if (!q.executeStep())
        throw std::runtime_error("the ten-year garage has no invoices");
    return q.getColumn(0).getString();
}

// Invoices are numbered in date order, so the first and last hold the ten years' ends, and the
// month is the one holding the 100,001st invoice.
Period whole_period()
{
    return {invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1"),
            invoice_date("SELECT date FROM invoices ORDER BY id DESC LIMIT 1")};
}

Period month_period()
{
    const QDate middle = QDate::fromString(
        QString::fromStdString(invoice_date("SELECT date FROM invoices ORDER BY id LIMIT 1 OFFSET 100000")),
        "dd-MM-yyyy");
    const QDate first = middle.addDays(1 - middle.day());
    return {first.toString("dd-MM-yyyy").toStdString(),
            first.addMonths(1).addDays(-1).toString("dd-MM-yyyy").toStdString()};
}

void whole_ten_years(benchmark::State& state)
{
    summary_against_bare(state, whole_period());
}
void one_month(benchmark::State& state)
{
    summary_against_bare(state, month_period());
}

const Pair pairs[] = {
    {"whole_ten_years", whole_ten_years, "calculate_and_export over ten years / one SQL join summed per name",
     1.5},
    {"one_month", one_month, "calculate_and_export over one month / one SQL join summed per name", 1.5},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
