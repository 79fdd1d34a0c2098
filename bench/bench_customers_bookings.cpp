// Each of the program's actions is timed beside the bare SQLite read of the same rows that it
// cannot avoid (open, prepare, step, copy out every text, close), in the same run.
#include "bench/bare_file.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "bookings/bookings_window.h"
#include "common/list_view.h"
#include "customers/customer_window.h"
#include "store/store.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <benchmark/benchmark.h>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>

namespace garage::bench {
namespace {

const char* const all_customers = "SELECT id, name, address1, address2, postcode, phone FROM customers";

// From the click to the first paint of the register with its list filled, beside the bare read
// and the same window opened and painted over an empty store.
void open_customer_register(benchmark::State& state)
{
    std::unique_ptr<QWidget> window;
    const auto open_and_paint = [&] {
        window.reset(open_customer_window(Store()));
        let_the_window_paint(*window);
    };
    const auto close = [&] {
        window.reset();
        let_the_view_respond();
    };
    const Texts sized = bare_read(all_customers);
    std::size_t bare_count = 0;
    run_pair(state, {close, open_and_paint},
             {close, [&] {
                  bare_count = bare_read(all_customers, nullptr, sized.size(), sized.text.size()).size() / 6;
                  in_empty_garage(open_and_paint);
              }});
    close();
    grows_with(state, bare_count);
    expect(state, bare_count == static_cast<std::size_t>(garage_counts().customers),
           "the garage should hold its customers");
}

// The window's own Search, from the click to the refilled list.
void search_customers_one_letter(benchmark::State& state)
{
    const std::string pattern = "%a%";
    const std::unique_ptr<QWidget> window(open_customer_window(Store()));
    window->findChild<QLineEdit*>("customer_search_entry")->setText("a");
    auto* search = window->findChild<QPushButton*>("customer_search_button");
    auto* list = window->findChild<ListView*>("customer_list");
    const char* const matching = "SELECT id, name, address1, address2, postcode, phone FROM customers "
                                 "WHERE name LIKE ?";
    const Texts sized = bare_read(matching, &pattern);
    run_pair(state, list_refill(*search, *list),
             {nothing, [&] {
                  benchmark::DoNotOptimize(bare_read(matching, &pattern, sized.size(), sized.text.size()));
              }});
    state.counters["rows"] = list->rows().rowCount();
    // Every customer's name is matched, and the rows found grow with them.
    grows_with(state, bare_read("SELECT id FROM customers").size());
}

void fetch_bookings_of_one_day(benchmark::State& state)
{
    ListView list({{"ID", "Booking ID", 100},
                   {"Name", "Customer Name"},
                   {"Description", "Job Description"},
                   {"Contact", "Contact"}});
    list.rows().define_tag("oddrow", QColor("#E8E8E8"));
    list.rows().define_tag("evenrow", QColor("#DFDFDF"));
    // A day from the middle of the bookings; a larger garage holds as many times the bookings a day.
    const std::string middle = std::to_string(garage_counts().bookings / 2);
    const std::string day(bare_read("SELECT date FROM bookings ORDER BY id LIMIT 1 OFFSET ?1", &middle)[0]);
    const QString day_text = QString::fromStdString(day);
    run_pair(state, {nothing, [&] { fetch_bookings(Store(), day_text, list); }},
             {nothing, [&] {
                  benchmark::DoNotOptimize(
                      bare_read("SELECT id, name, job_description, contact FROM bookings WHERE date = ?",
                                &day, 64, 4096));
              }});
    state.counters["rows"] = list.rows().rowCount();
    grows_with(state, static_cast<std::size_t>(list.rows().rowCount()));
}

const Pair pairs[] = {
    {"open_customer_register", open_customer_register,
     "customer register, click to first paint / bare read + the window painted empty", 1.3},
    {"search_customers_one_letter", search_customers_one_letter,
     "customer Search for \"a\" / bare read of the same search", 1.2},
    {"fetch_bookings_of_one_day", fetch_bookings_of_one_day, "bookings of one day / bare read of the day",
     1.2},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
