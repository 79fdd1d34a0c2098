#include "accounts/accounts_summary.h"

#include "common/guard.h"
#include "common/modal.h"
#include "common/numbers.h"
#include "common/save_file.h"
#include "settings/settings_file.h"
#include "store/connection.h"

#include <QDate>
#include <QStringList>
#include <cmath>
#include <string>
#include <unordered_map>

namespace garage {
namespace {

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// One or two digits, or (when a leading blank is allowed) a blank and one digit; the value,
// or -1 when the piece is none of these.
int small_number(std::string_view piece, bool leading_blank)
{
    if (piece.size() == 1 && is_digit(piece[0]))
        return piece[0] - '0';
    if (piece.size() == 2 && is_digit(piece[1])) {
        if (is_digit(piece[0]))
            return (piece[0] - '0') * 10 + (piece[1] - '0');
        if (leading_blank && piece[0] == ' ' && piece[1] != '0')
            return piece[1] - '0';
    }
    return -1;
}

struct NameHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

std::string_view text_view(const SQLite::Column& column)
{
    const char* text = column.getText();
    return {text, static_cast<std::size_t>(column.getBytes())};
}

QString csv_field(const QString& text)
{
    if (!text.contains(',') && !text.contains('"') && !text.contains('\r') && !text.contains('\n'))
        return text;
    QString quoted = text;
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

} // namespace

QString csv_record(const QStringList& fields)
{
    QString record;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += ',';
        record += csv_field(fields[i]);
    }
    return record + "\r\n";
}

std::optional<int> calendar_day(std::string_view text)
{
    const std::size_t first = text.find('-');
    if (first == std::string_view::npos)
        return std::nullopt;
    const std::size_t second = text.find('-', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const int day = small_number(text.substr(0, first), true);
    const int month = small_number(text.substr(first + 1, second - first - 1), false);
    const std::string_view year_text = text.substr(second + 1);
    if (day < 1 || month < 1 || year_text.size() != 4)
        return std::nullopt;
    int year = 0;
    for (char c : year_text) {
        if (!is_digit(c))
            return std::nullopt;
        year = year * 10 + (c - '0');
    }
    if (year < 1 || !QDate::isValid(year, month, day))
        return std::nullopt;
    return year * 10000 + month * 100 + day;
}

PeriodTotals gather_period(int first_day, int last_day)
{
    PeriodTotals totals;
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index_of;
    Connection connection;
    // Invoices share their dates, so each date text is read as a day once, and only the lines of
    // the period's date texts are taken from the store. A date that is not a calendar day (a
    // hand-edited row) belongs to no period.
    std::string period_dates = "[";
    auto dates = connection.prepare("SELECT DISTINCT date FROM invoices");
    while (dates.executeStep()) {
        const std::string_view date = text_view(dates.getColumn(0));
        const std::optional<int> day = calendar_day(date);
        if (!day || *day < first_day || *day > last_day)
            continue;
        // A calendar day's text holds only digits, hyphens and a blank, so it needs no escaping.
        period_dates += (period_dates.size() > 1 ? ",\"" : "\"") + std::string(date) + "\"";
    }
    period_dates += "]";

    // Revenue comes from the price each line was sold at, so a later price change leaves past
    // periods as they were invoiced; only the cost price is the product's current one.
    auto lines = connection.prepare("SELECT customers.name, invoice_items.quantity, "
                                    "invoice_items.sale_price, products.cost_price "
                                    "FROM invoices "
                                    "JOIN customers ON invoices.customer_id = customers.id "
                                    "JOIN invoice_items ON invoice_items.invoice_id = invoices.id "
                                    "JOIN products ON invoice_items.product_id = products.id "
                                    "WHERE invoices.date IN (SELECT value FROM json_each(?))");
    lines.bind(1, period_dates);
    while (lines.executeStep()) {
        const std::string_view name = text_view(lines.getColumn(0));
        const double quantity = static_cast<double>(lines.getColumn(1).getInt64());
        const double sale_price = lines.getColumn(2).getDouble();
        const double cost_price = lines.getColumn(3).getDouble();
        const double revenue = sale_price * quantity;
        const double profit = (sale_price - cost_price) * quantity;

        auto entry = index_of.find(name);
        if (entry == index_of.end()) {
            entry = index_of.emplace(std::string(name), totals.customers.size()).first;
            totals.customers.push_back(
                {QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())), 0.0, 0.0});
        }
        CustomerTotals& customer = totals.customers[entry->second];
        customer.sales += revenue;
        totals.revenue += revenue;
        customer.profit += profit;
        totals.profit += profit;
        totals.any_lines = true;
    }
    return totals;
}

void calculate_and_export(const QString& start_date, const QString& end_date)
{
    if (start_date.isEmpty() || end_date.isEmpty()) {
        modal().error("Error", "Both start and end dates are required.");
        return;
    }
    const std::optional<int> first_day = calendar_day(start_date.toStdString());
    const std::optional<int> last_day = first_day ? calendar_day(end_date.toStdString()) : std::nullopt;
    if (!first_day || !last_day) {
        modal().error("Error", "Dates must be in DD-MM-YYYY format.");
        return;
    }
    const PeriodTotals totals = gather_period(*first_day, *last_day);
    if (!totals.any_lines) {
        modal().info("Result", "No invoices found for the given date range.");
        return;
    }
    const double total_vat = load_vat_enabled_setting() ? totals.revenue * 0.2 : 0.0;
    export_to_csv(totals.customers, totals.revenue, total_vat, totals.profit, start_date, end_date);
}

QString summary_file_name(const QString& start_date, const QString& end_date)
{
    return "accounts_summary_" + start_date + "_to_" + end_date + ".csv";
}

void export_to_csv(const std::vector<CustomerTotals>& results, double total_revenue, double total_vat,
                   double total_profit, const QString& start_date, const QString& end_date)
{
    // A sum past the largest number has no amount to write, so no summary is written at all.
    const auto amount = [](double value) {
        if (!std::isfinite(value))
            throw Abandon("a sum of the period is too large to be written as an amount");
        return money_text(value);
    };
    QString csv =
        csv_record({"Type", "Start Date", "End Date", "Total Revenue", "Total VAT", "Total Profit"});
    csv += csv_record({"Totals", start_date, end_date, amount(total_revenue),
                       total_vat == 0.0 ? QString("VAT Not Applicable") : amount(total_vat),
                       amount(total_profit)});
    csv += csv_record({});
    csv += csv_record({"Customer Name", "Total Sales", "Total Profit"});
    for (const CustomerTotals& customer : results)
        csv += csv_record({customer.name, amount(customer.sales), amount(customer.profit)});

    const QString file_name = summary_file_name(start_date, end_date);
    if (const auto failure = save_whole_file(file_name, csv.toUtf8()))
        throw Abandon("cannot write " + file_name.toStdString() + ": " + failure->toStdString());
    modal().info("Export Successful", "Data has been successfully exported to " + file_name + ".");
}

} // namespace garage
