#include "bench/bare_file.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "common/list_view.h"
#include "stock/stock_window.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace garage::bench {
namespace {

constexpr int id_column = 0;
constexpr int name_column = 1;
constexpr int price_column = 2;

std::vector<QPointer<QWidget>> stock_windows()
{
    std::vector<QPointer<QWidget>> found;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowTitle() == "Stock Levels")
            found.emplace_back(w);
    return found;
}

void close_stock_windows()
{
    for (auto& w : stock_windows())
        delete w.data();
    let_the_view_respond();
}

// What any stock list must do at the least: the four listed columns of every product as the cells a
// list shows, into room for rows rows of bytes bytes, as an earlier read of the same rows found them.
Texts read_products_bare(std::size_t rows = 0, std::size_t bytes = 0)
{
    BareFile file;
    auto query = file.query("SELECT id, name, sale_price, stock FROM products");
    Texts cells;
    reserve(cells, 4 * rows, bytes);
    while (query.step()) {
        cells.add(query.whole(0));
        cells.add(query.text(1));
        cells.add(query.real(2));
        cells.add(query.whole(3));
    }
    return cells;
}

// The same read into room made by a first read.
std::function<std::size_t()> sized_products_read()
{
    const Texts sized = read_products_bare();
    return [rows = sized.size() / 4, bytes = sized.text.size()] {
        return read_products_bare(rows, bytes).size() / 4;
    };
}

// From the click to the first paint of the window with its list filled, beside the bare read and
// the same window opened and painted over an empty store.
void stock_window_open(benchmark::State& state)
{
    const auto open_and_paint = [] {
        view_stock_levels(Store());
        let_the_window_paint(*stock_windows().front());
    };
    int listed = 0;
    std::size_t bare_count = 0;
    const auto bare_read = sized_products_read();
    run_pair(state, {close_stock_windows, open_and_paint}, {close_stock_windows, [&] {
                                                                bare_count = bare_read();
                                                                in_empty_garage(open_and_paint);
                                                            }});
    close_stock_windows();
    open_and_paint();
    listed = stock_windows().front()->findChild<ListView*>("stock_list")->rows().rowCount();
    close_stock_windows();
    const auto products = static_cast<std::size_t>(garage_counts().products);
    grows_with(state, bare_count);
    expect(state, static_cast<std::size_t>(listed) == products && bare_count == products,
           "the garage should list all its products");
}

// The same rows loaded again into an open window by its Refresh button: the list's own share
// of opening, without the making and first painting of a window.
void stock_list_refresh(benchmark::State& state)
{
    close_stock_windows();
    view_stock_levels(Store());
    let_the_view_respond();
    QWidget* window = stock_windows().front();
    auto* refresh = window->findChild<QPushButton*>("refresh_button");
    auto* list = window->findChild<ListView*>("stock_list");
    std::size_t bare_count = 0;
    const auto bare_read = sized_products_read();
    run_pair(state, list_refill(*refresh, *list), {nothing, [&] { bare_count = bare_read(); }});
    const auto listed =
        static_cast<std::size_t>(window->findChild<ListView*>("stock_list")->rows().rowCount());
    close_stock_windows();
    const auto products = static_cast<std::size_t>(garage_counts().products);
    grows_with(state, bare_count);
    expect(state, listed == products && bare_count == products, "the garage should list all its products");
}

// 200,000 products in the ten-year garage's run, and as many times that as the garage is larger,
// so a heading click is timed on a list that grows with the garage.
int wide_count()
{
    return 200'000 * garage_scale();
}

// A stock list of wide_count() products of distinct names, in a folder of its own that lasts as
// long as the benchmark.
class WideStock
{
public:
    WideStock() : garage_(QDir::currentPath())
    {
        if (!folder_.isValid() || !QDir::setCurrent(folder_.path()))
            throw std::runtime_error("no folder for the wide stock list");
        initialize_db(Store());
        FileConnection connection;
        FileTransaction transaction(connection);
        add_distinct_products(connection, wide_count());
        transaction.commit();
    }
    ~WideStock() { QDir::setCurrent(garage_); }

private:
    QString garage_;
    QTemporaryDir folder_;
};

template <typename Key>
void run_heading_pair(benchmark::State& state, int column,
                      const std::function<Key(const ListModel&, int, Texts&)>& key)
{
    WideStock wide;
    close_stock_windows();
    view_stock_levels(Store());
    let_the_view_respond();
    ListView* list = stock_windows().front()->findChild<ListView*>("stock_list");
    ListModel& rows = list->rows();
    // One row selected, as the user leaves the list before clicking a heading.
    list->selectionModel()->select(rows.index(10, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    let_the_view_respond();

    Texts names; // what a text key views
    std::vector<Key> store_order;
    store_order.reserve(static_cast<std::size_t>(rows.rowCount()));
    for (int r = 0; r < rows.rowCount(); ++r)
        store_order.push_back(key(rows, r, names));

    // The heading alternates, so the bare sort takes the same direction as the click beside it.
    bool descending = false;
    std::vector<Key> keys;
    std::vector<RowKey> row_keys;
    run_pair(state,
             {[&] {
                  rows.sort_by_number(id_column, false);
                  let_the_view_respond();
              },
              [&] {
                  click_heading(*list, column);
                  let_the_view_respond();
              }},
             {[&] {
                  if constexpr (std::is_same_v<Key, double>)
                      row_keys.clear();
                  else
                      keys = store_order;
              },
              [&] {
                  if constexpr (std::is_same_v<Key, double>) {
                      // The values stay as they are held; the keys are made from them on each click.
                      sort_rows_by_value(store_order, descending, row_keys);
                      benchmark::DoNotOptimize(row_keys.data());
                  } else if (descending) {
                      sort_by_leading_bits(
                          keys, [](const Key& k) { return ~k.leading; },
                          [](const Key& k) { return ~k.second; },
                          [](const Key& a, const Key& b) { return b < a; });
                  } else {
                      sort_by_leading_bits(
                          keys, [](const Key& k) { return k.leading; }, [](const Key& k) { return k.second; },
                          std::less<>());
                  }
                  descending = !descending;
                  benchmark::DoNotOptimize(keys.data());
              }});
    const int listed = rows.rowCount();
    close_stock_windows();
    grows_with(state, static_cast<std::size_t>(listed));
    expect(state, listed == wide_count(), "the wide stock list should hold all its products");
}

void stock_sort_by_price(benchmark::State& state)
{
    run_heading_pair<double>(state, price_column, [](const ListModel& rows, int r, Texts&) {
        return rows.cell_text(r, price_column).toDouble();
    });
}

void stock_sort_by_name(benchmark::State& state)
{
    // The names as the store gives them, UTF-8, end to end in one text: a sort compares them byte
    // by byte where they lie.
    run_heading_pair<TextKey>(state, name_column, [](const ListModel& rows, int r, Texts& names) {
        // Room for them all up front, so the texts viewed so far stay where they are.
        if (names.size() == 0) {
            std::size_t bytes = 0;
            for (int row = 0; row < rows.rowCount(); ++row)
                bytes += rows.cell_utf8(row, name_column).size();
            reserve(names, static_cast<std::size_t>(rows.rowCount()), bytes);
        }
        names.add(rows.cell_utf8(r, name_column));
        return TextKey(names[names.size() - 1]);
    });
}

const Pair pairs[] = {
    {"stock_window_open", stock_window_open,
     "Stock Levels, click to first paint / bare read + the window painted empty", 1.3},
    {"stock_list_refresh", stock_list_refresh, "Refresh of an open Stock Levels window / bare SQLite read",
     1.2},
    {"stock_sort_by_price", stock_sort_by_price,
     "Price heading click, 200,000 distinct products / the prices' ordered bits and rows, made and sorted "
     "byte-wise",
     1.5, 0, Growth::n_log_n},
    {"stock_sort_by_name", stock_sort_by_name,
     "Name heading click, 200,000 distinct products / the names sorted by their leading bytes, then by the "
     "rest",
     1.5, 0, Growth::n_log_n},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
