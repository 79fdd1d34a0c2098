#include "accounts/accounts_summary.h"

#include "common/abandon.h"
#include "common/numbers.h"
#include "common/save_file.h"
#include "common/vat.h"
#include "settings/settings_file.h"
#include "store/id_table.h"
#include "store/sqlite_engine.h"
#include "store/store.h"

#include <QDate>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>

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

// Steps a fixed statement and hands each row to on_row, which takes it as const auto&.
template <typename OnRow> void read_each_row(Session& session, const std::string& sql, OnRow&& on_row)
{
    const auto query = session.prepare(sql);
    for_each_row(*query, on_row);
}

// Customers are told apart by their name text alone, so customers of one name share a group. The
// groups' names lie end to end in one block, found through a table of group numbers placed by
// the name's hash: no text or table entry is made apart for each customer.
class NameGroups
{
public:
    explicit NameGroups(std::vector<char>& names) : names_(names), slots_(1024) {}

    // The group of the name, a new one when no customer before had it.
    int group_of(std::string_view name)
    {
        if (2 * (ends_.size() + 1) > slots_.size())
            grow();
        const auto hash = static_cast<std::uint32_t>(std::hash<std::string_view>{}(name));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
            Slot& slot = slots_[at];
            if (slot.group_after == 0) {
                names_.insert(names_.end(), name.begin(), name.end());
                ends_.push_back(names_.size());
                slot = {static_cast<std::uint32_t>(ends_.size()), hash};
                return static_cast<int>(ends_.size()) - 1;
            }
            if (slot.hash == hash && name_of(slot.group_after - 1) == name)
                return static_cast<int>(slot.group_after) - 1;
        }
    }
    std::size_t size() const { return ends_.size(); }
    std::string_view name_of(std::size_t group) const
    {
        const std::size_t begin = group == 0 ? 0 : ends_[group - 1];
        return {names_.data() + begin, ends_[group] - begin};
    }

private:
    struct Slot
    {
        std::uint32_t group_after = 0; // the group's number and one; none when 0
        std::uint32_t hash = 0;        // the low bits of its name's hash, which place it
    };

    // Twice the slots, each group placed again by the hash it keeps.
    void grow()
    {
        std::vector<Slot> wider(2 * slots_.size());
        const std::size_t mask = wider.size() - 1;
        for (const Slot& slot : slots_) {
            if (slot.group_after == 0)
                continue;
            std::size_t at = slot.hash & mask;
            while (wider[at].group_after != 0)
                at = (at + 1) & mask;
            wider[at] = slot;
        }
        slots_ = std::move(wider);
    }

    std::vector<char>& names_;
    std::vector<std::size_t> ends_; // where each group's name ends in names_
    std::vector<Slot> slots_;       // half empty at least, so a probe ends soon
};

constexpr int no_group = -1;
constexpr int outside_period = -2;

// Adds one field of a record; the quoting looks only at ASCII characters, so it reads the UTF-8
// bytes as it would the characters.
void append_csv_field(std::string& record, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        record += text;
        return;
    }
    record += '"';
    for (const char c : text) {
        if (c == '"')
            record += '"';
        record += c;
    }
    record += '"';
}

void append_csv_record(std::string& out, std::initializer_list<std::string_view> fields)
{
    bool first = true;
    for (const std::string_view field : fields) {
        if (!first)
            out += ',';
        first = false;
        append_csv_field(out, field);
    }
    out += "\r\n";
}

std::string_view bytes_of(const QByteArray& utf8)
{
    return {utf8.constData(), static_cast<std::size_t>(utf8.size())};
}

// A name as the program reads the store's text everywhere: its bytes when they are UTF-8, else as
// they read as text (each faulty sequence the replacement character), and without a byte order
// mark at its start. read_as_text keeps the bytes of that reading.
std::string_view name_as_read(std::string_view name, QByteArray& read_as_text)
{
    const QByteArrayView bytes(name.data(), static_cast<qsizetype>(name.size()));
    if (bytes.isValidUtf8() && !bytes.startsWith("\xEF\xBB\xBF"))
        return name;
    read_as_text = QString::fromUtf8(bytes).toUtf8();
    return bytes_of(read_as_text);
}

} // namespace

QString csv_record(const QStringList& fields)
{
    std::string record;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            record += ',';
        append_csv_field(record, bytes_of(fields[i].toUtf8()));
    }
    record += "\r\n";
    return QString::fromUtf8(record.data(), static_cast<qsizetype>(record.size()));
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

PeriodTotals gather_period(const Store& store, int first_day, int last_day)
{
    // Each table is read once, straight through, and joined here: without indexes the store can
    // only join these tables by building one for the query or sorting, which costs more than
    // the summary itself. The four reads share one snapshot of the store.
    const auto session = store.open();
    const SqlTexts& texts = session->texts();
    const ReadTransaction reads(*session);

    PeriodTotals totals;
    NameGroups groups(totals.names);
    IdTable<int> group_of_customer(no_group);
    read_each_row(*session, "SELECT id, name FROM customers" + texts.in_stored_order("id"),
                  [&](const auto& row) {
                      if (const auto id = key_of(row, 0))
                          group_of_customer.put(*id, groups.group_of(row.utf8(1)));
                  });

    // Invoices share their dates, and come mostly in date order, so a date text is read as a day
    // only when it differs from the one before. A date that is not a calendar day (a hand-edited
    // row) belongs to no period.
    IdTable<int> group_of_invoice(no_group);
    std::string last_date;
    bool last_in_period = false;
    read_each_row(*session, "SELECT id, customer_id, date FROM invoices" + texts.in_stored_order("id"),
                  [&](const auto& row) {
                      const auto id = key_of(row, 0);
                      const auto customer = key_of(row, 1);
                      if (!id || !customer)
                          return;
                      const Cell date_cell = row.cell(2);
                      if (date_cell.type != CellType::text) {
                          group_of_invoice.put(*id, outside_period);
                          return;
                      }
                      const std::string_view date = date_cell.utf8;
                      if (date != last_date) {
                          last_date = date;
                          const std::optional<int> day = calendar_day(date);
                          last_in_period = day && *day >= first_day && *day <= last_day;
                      }
                      group_of_invoice.put(*id, last_in_period ? group_of_customer.find(*customer)
                                                               : outside_period);
                  });

    IdTable<double> cost_of_product(std::numeric_limits<double>::quiet_NaN());
    read_each_row(*session, "SELECT id, cost_price FROM products" + texts.in_stored_order("id"),
                  [&](const auto& row) {
                      if (const auto id = key_of(row, 0))
                          cost_of_product.put(*id, row.real(1));
                  });

    // Lines in the order of their identifiers: customers are listed in the order their first
    // line comes, and every sum is added in that order, so the same store always gives the same
    // bytes. Revenue comes from the price each line was sold at, so a later price change leaves
    // past periods as they were invoiced; only the cost price is the product's current one.
    // The sums lie by group, apart from the names, so a line finds its group's sums in one step;
    // the groups are listed in the order their first line comes.
    struct Sums
    {
        double sales = 0.0;
        double profit = 0.0;
    };
    std::vector<Sums> sums(groups.size());
    std::vector<bool> listed(groups.size());
    std::vector<int> listed_order;
    // With many products and customers their costs and sums no longer stay in the processor's
    // caches, and each line would wait for memory twice in turn. So the lines are taken some dozens
    // at a time: their product's cost and their group's sums are fetched ahead as they are read,
    // and then summed in their order.
    struct Line
    {
        int group;
        std::int64_t product;
        double quantity;
        double sale_price;
    };
    std::array<Line, 64> batch;
    std::size_t batched = 0;
    const auto sum_batch = [&] {
        for (std::size_t i = 0; i < batched; ++i) {
            const Line& line = batch[i];
            const double cost_price = cost_of_product.find(line.product);
            if (std::isnan(cost_price))
                continue;
            const double revenue = line.sale_price * line.quantity;
            const double profit = (line.sale_price - cost_price) * line.quantity;
            const auto at = static_cast<std::size_t>(line.group);
            if (!listed[at]) {
                listed[at] = true;
                listed_order.push_back(line.group);
            }
            sums[at].sales += revenue;
            totals.revenue += revenue;
            sums[at].profit += profit;
            totals.profit += profit;
        }
        batched = 0;
    };
    read_each_row(*session,
                  "SELECT invoice_id, product_id, quantity, sale_price FROM invoice_items ORDER BY id",
                  [&](const auto& row) {
                      const auto invoice = key_of(row, 0);
                      if (!invoice)
                          return;
                      const int group = group_of_invoice.find(*invoice);
                      if (group < 0)
                          return;
                      const auto product = key_of(row, 1);
                      if (!product)
                          return;
                      cost_of_product.fetch_ahead(*product);
                      __builtin_prefetch(&sums[static_cast<std::size_t>(group)]);
                      batch[batched++] = {group, *product, static_cast<double>(row.whole(2)), row.real(3)};
                      if (batched == batch.size())
                          sum_batch();
                  });
    sum_batch();
    totals.any_lines = !listed_order.empty();
    totals.customers.reserve(listed_order.size());
    for (const int group : listed_order) {
        const Sums& sum = sums[static_cast<std::size_t>(group)];
        totals.customers.push_back({groups.name_of(static_cast<std::size_t>(group)), sum.sales, sum.profit});
    }
    return totals;
}

SummaryResult calculate_and_export(const Store& store, const QString& start_date, const QString& end_date)
{
    if (start_date.isEmpty() || end_date.isEmpty())
        return {SummaryOutcome::dates_missing, {}};
    const std::optional<int> first_day = calendar_day(start_date.toStdString());
    const std::optional<int> last_day = first_day ? calendar_day(end_date.toStdString()) : std::nullopt;
    if (!first_day || !last_day)
        return {SummaryOutcome::dates_malformed, {}};
    const PeriodTotals totals = gather_period(store, *first_day, *last_day);
    if (!totals.any_lines)
        return {SummaryOutcome::no_invoices, {}};
    const double total_vat = load_vat_enabled_setting(store) ? totals.revenue * vat_rate : 0.0;
    return {SummaryOutcome::written,
            export_to_csv(totals.customers, totals.revenue, total_vat, totals.profit, start_date, end_date)};
}

QString summary_file_name(const QString& start_date, const QString& end_date)
{
    return "accounts_summary_" + start_date + "_to_" + end_date + ".csv";
}

QString export_to_csv(const std::vector<CustomerTotals>& results, double total_revenue, double total_vat,
                      double total_profit, const QString& start_date, const QString& end_date)
{
    // A sum past the largest number has no amount to write, so no summary is written at all. The
    // file is written as UTF-8 bytes straight away: a summary of every customer is too long to
    // build as text first.
    std::string amounts[3];
    const auto amount = [](std::string& text, double value) -> std::string_view {
        if (!std::isfinite(value))
            throw Abandon("a sum of the period is too large to be written as an amount");
        text.clear();
        append_money_text(text, value);
        return text;
    };
    std::string csv;
    csv.reserve(128 + 48 * results.size());
    append_csv_record(csv, {"Type", "Start Date", "End Date", "Total Revenue", "Total VAT", "Total Profit"});
    const QByteArray start = start_date.toUtf8(), end = end_date.toUtf8();
    const std::string_view revenue = amount(amounts[0], total_revenue);
    const std::string_view vat =
        total_vat == 0.0 ? std::string_view("VAT Not Applicable") : amount(amounts[1], total_vat);
    append_csv_record(
        csv, {"Totals", bytes_of(start), bytes_of(end), revenue, vat, amount(amounts[2], total_profit)});
    append_csv_record(csv, {});
    append_csv_record(csv, {"Customer Name", "Total Sales", "Total Profit"});
    for (const CustomerTotals& customer : results) {
        QByteArray read_as_text;
        const std::string_view sales = amount(amounts[0], customer.sales);
        append_csv_record(
            csv, {name_as_read(customer.name, read_as_text), sales, amount(amounts[1], customer.profit)});
    }

    const QString file_name = summary_file_name(start_date, end_date);
    if (const auto failure = save_whole_file(
            file_name, QByteArray::fromRawData(csv.data(), static_cast<qsizetype>(csv.size()))))
        throw Abandon("cannot write " + file_name.toStdString() + ": " + failure->toStdString());
    return file_name;
}

} // namespace garage
