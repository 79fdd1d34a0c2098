/*
 * Times what a desk's lists cost, filling the customer list and sorting ten years of invoices by
 * text and by number, each beside a bare piece of work on the same data. Each benchmark hands
 * run_pair two sides, and each side is a preparing step followed by the work to time. The two
 * sorts share run_sort_pair and one set of invoices, loaded on first use and never changed
 * afterwards. After the turns each benchmark checks its row counts, so a quick run over missing
 * rows is not taken for a good one. The table at the end names the pairs for main.
 */
#include "bench/bare_file.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "common/list_view.h"
#include "common/numbers.h"
#include "customers/customer_window.h"
#include "store/store.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace garage::bench {
namespace {

void show(ListView& view)
{
    view.resize(1000, 600);
    view.show();
    let_the_view_respond();
}

// The customer register's Refresh: what fills its list with every customer, on opening, on a
// reload after a change and on an empty search.
void customer_list_fill(benchmark::State& state)
{
    const std::unique_ptr<QWidget> window(open_customer_window(Store()));
    let_the_view_respond();
    auto* list = window->findChild<ListView*>("customer_list");
    auto* refresh = window->findChild<QPushButton*>("refresh_customers_button");
    const char* const all_customers = "SELECT id, name, address1, address2, postcode, phone FROM customers";
    // A first read, outside the pair, whose text count and byte count are handed to the later bare
    // reads as their sizes.
    const Texts sized = bare_read(all_customers);
    std::size_t bare_count = 0;
    run_pair(state,
             // Each fill starts from the empty list of a newly opened window.
             list_refill(*refresh, *list,
                         [&] {
                             list->rows().clear();
                             let_the_view_respond();
                         }),
             {nothing, [&] {
                  // Six columns make six texts a customer, so 120,000 texts count as 20,000 rows.
                  // The divisor must follow the SELECT.
                  bare_count = bare_read(all_customers, nullptr, sized.size(), sized.text.size()).size() / 6;
              }});
    const auto customers = static_cast<std::size_t>(garage_counts().customers);
    grows_with(state, bare_count);
    expect(state, static_cast<std::size_t>(list->rows().rowCount()) == customers && bare_count == customers,
           "the garage should list all its customers");
}

// The saved invoices of ten years, as a list shows them.
struct InvoiceList
{
    std::vector<ListRow> rows;
    Texts customer_names; // UTF-8, as the store gives them
    std::vector<TextKey> name_keys;
    std::vector<double> totals; // as the store gives them, in the list's order before the click
};

const InvoiceList& invoice_list()
{
    // Built once, on the first call. run_sort_pair makes that call through fill_invoice_view
    // before its turns, so the query is not timed and later calls only return the reference.
    static const InvoiceList list = [] {
        InvoiceList l;
        FileConnection connection;
        auto query =
            connection.prepare("SELECT invoices.id, customers.name, invoices.date, invoices.total "
                               "FROM invoices JOIN customers ON customers.id = invoices.customer_id");
        // One pass appends to all three vectors, so an index means the same invoice in each.
        while (query.executeStep()) {
            const double total = query.getColumn(3).getDouble();
            l.customer_names.add(query.getColumn(1).getString());
            l.totals.push_back(total);
            l.rows.push_back({{QString::number(query.getColumn(0).getInt64()), text_at(query, 1),
                               text_at(query, 2), shortest_text(total)},
                              {}});
        }
        // Keys are made after the last name is added, so growth of customer_names cannot move text
        // under them.
        for (std::size_t r = 0; r < l.customer_names.size(); ++r)
            l.name_keys.emplace_back(l.customer_names[r]);
        return l;
    }();
    return list;
}

// Positions in a row's cells: they must match the SELECT in invoice_list and the order of
// invoice_columns.
constexpr int id_column = 0;
constexpr int customer_column = 1;
constexpr int total_column = 3;

std::vector<ListColumn> invoice_columns()
{
    return {{"id", "ID", 80, true},
            {"customer", "Customer Name"},
            {"date", "Date", 100},
            {"total", "Total", 100, true}};
}

// The list in invoice order with one row selected, as the user leaves it before clicking a heading.
void fill_invoice_view(ListView& view)
{
    view.rows().set_rows(invoice_list().rows);
    // Row 10 is the eleventh, so the list needs at least that many; the Rows flag widens the one
    // cell to its whole row.
    view.selectionModel()->select(view.rows().index(10, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    let_the_view_respond();
}

void run_sort_pair(benchmark::State& state, const std::function<bool(ListModel&)>& sort_list,
                   const Side& bare)
{
    ListView view(invoice_columns());
    show(view);
    fill_invoice_view(view);
    bool sorted = true;
    run_pair(state,
             {[&] {
                  // Puts the rows back in order of their ids before each turn; otherwise every
                  // sort after the first would meet rows already sorted.
                  view.rows().sort_by_number(id_column, false);
                  let_the_view_respond();
              },
              [&] {
                  // The sort stands left of && so that it runs on every turn, even after a
                  // failure, and one false result stays false to the end.
                  sorted = sort_list(view.rows()) && sorted;
                  let_the_view_respond();
              }},
             bare);
    grows_with(state, static_cast<std::size_t>(view.rows().rowCount()));
    expect(state, view.rows().rowCount() == garage_counts().invoices,
           "the garage should list all its invoices");
    expect(state, sorted, "every total should read as a number");
}

void invoice_sort_by_text(benchmark::State& state)
{
    // Sorted in place, so the preparing step copies the unsorted keys in afresh for each turn.
    std::vector<TextKey> keys;
    run_sort_pair(state,
                  [](ListModel& rows) {
                      rows.sort_by_text(customer_column, false);
                      // This sort has no result to check, so it reports success to the shared
                      // check.
                      return true;
                  },
                  {[&] { keys = invoice_list().name_keys; },
                   [&] {
                       // The second part of a key decides only between names whose leading parts
                       // are equal.
                       sort_by_leading_bits(
                           keys, [](const TextKey& k) { return k.leading; },
                           [](const TextKey& k) { return k.second; }, std::less<>());
                       // Nothing else reads the sorted keys, so this keeps the compiler from
                       // dropping the work.
                       benchmark::DoNotOptimize(keys.data());
                   }});
}

void invoice_sort_by_number(benchmark::State& state)
{
    // Kept outside the turns: clear() empties it but leaves its room for the next turn.
    std::vector<RowKey> keys;
    run_sort_pair(state, [](ListModel& rows) { return rows.sort_by_number(total_column, false); },
                  {[&] { keys.clear(); },
                   [&] {
                       sort_rows_by_value(invoice_list().totals, false, keys);
                       benchmark::DoNotOptimize(keys.data());
                   }});
}

// The sorts declare n log n growth because their work rises faster than the row count.
const Pair pairs[] = {
    {"customer_list_fill", customer_list_fill, "customer register Refresh, 20,000 rows / bare SQLite read",
     1.2},
    {"invoice_sort_by_text", invoice_sort_by_text,
     "sort_by_text of 200,000 invoices / the names sorted by their leading bytes, then by the rest", 1.5, 0,
     Growth::n_log_n},
    {"invoice_sort_by_number", invoice_sort_by_number,
     "sort_by_number of 200,000 invoices / the totals' ordered bits and rows, made and sorted byte-wise", 1.5,
     0, Growth::n_log_n},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
