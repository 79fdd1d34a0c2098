#include "bench/bare_file.h"
#include "bench/file_connection.h"
#include "bench/paired.h"
#include "bench/ten_year_garage.h"
#include "common/list_view.h"
#include "invoicing/invoice_document.h"
#include "invoicing/saved_invoices_window.h"
#include "store/list_read.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace garage::bench {
namespace {

namespace fs = std::filesystem;

constexpr int id_column = 0;
constexpr int total_column = 3;

// The customers' names read once, end to end, each one's place kept in an array by its
// identifier, which is dense; the invoices read straight through and joined to them there, into the
// cells a list shows: the identifier and the total in decimal (the shortest fixed text that reads
// back to the same total) around the name and the date. The invoices are taken a few hundred at a
// time and their customers, then the names of those listed, asked for together before any is
// copied, so the waits on memory for names scattered over hundreds of thousands of customers
// overlap; the large buffers take large pages. A search matches the invoice's own texts as it is
// read and each customer's name once. sized, when given, is an earlier read of the same rows, whose
// sizes the buffers are made for.
Texts read_invoices_bare(const std::string* pattern, const Texts* sized = nullptr)
{
    BareFile file;
    struct Name
    {
        std::uint32_t start = 0;
        std::uint32_t length = UINT32_MAX; // no customer of that identifier
        bool matches = false;
    };
    std::vector<Name> name_at;
    std::string names;
    {
        auto highest = file.query("SELECT max(id) FROM customers");
        if (highest.step()) {
            const auto customers = static_cast<std::size_t>(highest.whole(0)) + 1;
            name_at.reserve(customers);
            prefer_large_pages(name_at.data(), name_at.capacity() * sizeof(Name));
            // Room that is never written costs nothing: enough for names of 32 bytes on average.
            names.reserve(32 * customers);
            prefer_large_pages(names.data(), names.capacity());
        }
        auto query = file.query(pattern ? "SELECT id, name, name LIKE ?1 FROM customers"
                                        : "SELECT id, name FROM customers",
                                pattern);
        while (query.step()) {
            const auto id = static_cast<std::size_t>(query.whole(0));
            if (id >= name_at.size())
                name_at.resize(std::max(id + 1, 2 * name_at.size()));
            const std::string_view name = query.text(1);
            name_at[id] = {static_cast<std::uint32_t>(names.size()), static_cast<std::uint32_t>(name.size()),
                           pattern && query.whole(2) != 0};
            names.append(name);
        }
    }
    Texts cells;
    if (sized) {
        reserve(cells, sized->size(), sized->text.size());
        prefer_large_pages(cells.ends.data(), cells.ends.capacity() * sizeof(std::uint32_t));
        prefer_large_pages(cells.text.data(), cells.text.capacity());
    }
    auto query = file.query(pattern ? "SELECT id, customer_id, date, total, "
                                      "CAST(id AS TEXT) LIKE ?1 OR date LIKE ?1 FROM invoices"
                                    : "SELECT id, customer_id, date, total FROM invoices",
                            pattern);
    struct Invoice
    {
        std::int64_t id;
        std::size_t customer_id;
        double total;
        bool matches;
        Name name;
        bool listed;
    };
    constexpr std::size_t at_a_time = 256;
    std::vector<Invoice> taken(at_a_time);
    Texts dates;
    reserve(dates, at_a_time, at_a_time * 16);
    const Name none;
    for (bool more = true; more;) {
        std::size_t count = 0;
        dates.text.clear();
        dates.ends.clear();
        while (count < at_a_time && (more = query.step())) {
            taken[count++] = {query.whole(0), static_cast<std::size_t>(query.whole(1)),
                              query.real(3),  pattern && query.whole(4) != 0,
                              none,           false};
            dates.add(query.text(2));
        }
        for (std::size_t i = 0; i < count; ++i)
            if (taken[i].customer_id < name_at.size())
                __builtin_prefetch(&name_at[taken[i].customer_id]);
        for (std::size_t i = 0; i < count; ++i) {
            Invoice& invoice = taken[i];
            invoice.name = invoice.customer_id < name_at.size() ? name_at[invoice.customer_id] : none;
            invoice.listed =
                invoice.name.length != none.length && (!pattern || invoice.matches || invoice.name.matches);
            if (invoice.listed)
                __builtin_prefetch(names.data() + invoice.name.start);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const Invoice& invoice = taken[i];
            if (!invoice.listed)
                continue;
            cells.add(invoice.id);
            cells.add(std::string_view(names).substr(invoice.name.start, invoice.name.length));
            cells.add(dates[i]);
            cells.add(invoice.total);
        }
    }
    return cells;
}

// The same read into buffers of the sizes a first read found.
std::function<std::size_t()> sized_invoices_read(const std::string* pattern)
{
    auto sized = std::make_shared<const Texts>(read_invoices_bare(pattern));
    return [pattern, sized] { return read_invoices_bare(pattern, sized.get()).size() / 4; };
}

QWidget* saved_invoices_window()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "saved_invoices_window")
            return w;
    return nullptr;
}

ListView& invoice_list(QWidget* window)
{
    return *window->findChild<ListView*>("saved_invoices_list");
}

void close_saved_invoices_windows()
{
    while (QWidget* w = saved_invoices_window())
        delete w;
    let_the_view_respond();
}

QWidget* open_window()
{
    close_saved_invoices_windows();
    view_saved_invoices_ui(Store());
    let_the_view_respond();
    return saved_invoices_window();
}

// From the click to the first paint of the window with its list filled, beside the bare read and
// the same window opened and painted over an empty store. The memory the list holds is the heap
// it keeps beyond the window over an empty store, less its cells' texts.
void saved_invoices_open(benchmark::State& state)
{
    const auto open_and_paint = [] {
        view_saved_invoices_ui(Store());
        let_the_window_paint(*saved_invoices_window());
    };
    std::size_t bare_count = 0;
    const auto bare_read = sized_invoices_read(nullptr);
    run_pair(state, {close_saved_invoices_windows, open_and_paint}, {close_saved_invoices_windows, [&] {
                                                                         bare_count = bare_read();
                                                                         in_empty_garage(open_and_paint);
                                                                     }});

    close_saved_invoices_windows();
    in_empty_garage(open_and_paint);
    const double empty_window = heap_in_use();
    close_saved_invoices_windows();
    const double before = watch_peak_resident();
    open_and_paint();
    const double held = heap_in_use() - empty_window;
    const double peak = peak_resident() - before;
    const ListModel& rows = invoice_list(saved_invoices_window()).rows();
    const int listed = rows.rowCount();
    std::size_t text_bytes = 0;
    for (int r = 0; r < listed; ++r)
        for (int c = 0; c < rows.columnCount(); ++c)
            text_bytes += rows.cell_utf8(r, c).size();
    state.counters["list_bytes_a_row_beyond_texts"] = (held - static_cast<double>(text_bytes)) / listed;
    state.counters["peak_resident_mb"] = peak / 1e6;
    close_saved_invoices_windows();
    const auto invoices = static_cast<std::size_t>(garage_counts().invoices);
    grows_with(state, static_cast<std::size_t>(listed));
    expect(state, static_cast<std::size_t>(listed) == invoices && bare_count == invoices,
           "the garage should list all its invoices");
}

// "Go!" with "12" typed into the search box of a window that lists every invoice.
void saved_invoices_search(benchmark::State& state)
{
    QWidget* window = open_window();
    auto* entry = window->findChild<QLineEdit*>("invoice_search_entry");
    auto* go = window->findChild<QPushButton*>("invoice_search_button");
    ListView& list = invoice_list(window);
    const std::string pattern = "%12%";
    std::size_t bare_count = 0;
    const auto bare_read = sized_invoices_read(&pattern);
    run_pair(state,
             list_refill(*go, list,
                         [&] {
                             entry->clear();
                             go->click();
                             entry->setText("12");
                             let_the_view_respond();
                         }),
             {nothing, [&] { bare_count = bare_read(); }});
    const auto listed = static_cast<std::size_t>(list.rows().rowCount());
    state.counters["rows"] = static_cast<double>(listed);
    // Every invoice is matched, and the rows found grow with them.
    grows_with(state, static_cast<std::size_t>(garage_counts().invoices));
    close_saved_invoices_windows();
    expect(state, listed == bare_count && listed > 0, "the search should list the rows the bare read finds");
}

void saved_invoices_sort_by_total(benchmark::State& state)
{
    QWidget* window = open_window();
    ListView& list = invoice_list(window);
    ListModel& rows = list.rows();
    // One row selected, as the user leaves the list before clicking a heading.
    list.selectionModel()->select(rows.index(10, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    let_the_view_respond();
    // The totals as the store holds them, in the list's order before the click (by invoice number).
    std::vector<double> totals;
    {
        BareFile file;
        auto query = file.query(
            "SELECT total FROM invoices WHERE customer_id IN (SELECT id FROM customers) ORDER BY id");
        while (query.step())
            totals.push_back(query.real(0));
    }

    // The heading alternates, so the bare sort takes the same direction as the click beside it.
    bool descending = false;
    std::vector<RowKey> keys;
    run_pair(state,
             {[&] {
                  rows.sort_by_number(id_column, false);
                  let_the_view_respond();
              },
              [&] {
                  click_heading(list, total_column);
                  let_the_view_respond();
              }},
             {[&] { keys.clear(); },
              [&] {
                  sort_rows_by_value(totals, descending, keys);
                  descending = !descending;
                  benchmark::DoNotOptimize(keys.data());
              }});
    const int listed = rows.rowCount();
    close_saved_invoices_windows();
    grows_with(state, static_cast<std::size_t>(listed));
    expect(state, listed == garage_counts().invoices, "the garage should list all its invoices");
}

// A copy of the ten-year garage with the garage's details, VAT on, the logo and one invoice of
// 500 lines added, in a folder of its own for as long as the benchmark runs: a document is
// written into the working directory.
class DocumentGarage
{
public:
    static constexpr int long_invoice_lines = 500;

    DocumentGarage() : garage_(QDir::currentPath())
    {
        if (!folder_.isValid())
            throw std::runtime_error("no folder for the documents");
        const fs::path to(folder_.path().toStdString());
        fs::copy_file(fs::path(garage_.toStdString()) / database_file, to / database_file);
        if (!QDir::setCurrent(folder_.path()))
            throw std::runtime_error("cannot enter the documents folder");
        write_letterhead();

        // The first invoice of 5 lines, found by reading the lines in the order they were saved, an
        // invoice's lines together, up to it: grouping every line by invoice would sort the whole
        // table of a large garage first. The floor's count of its lines checks it.
        FileConnection connection;
        {
            auto lines = connection.prepare("SELECT invoice_id FROM invoice_items ORDER BY id");
            int run = 0;
            while (lines.executeStep()) {
                const std::int64_t invoice = lines.getColumn(0).getInt64();
                if (invoice != five_lines_) {
                    if (run == 5)
                        break;
                    five_lines_ = invoice;
                    run = 0;
                }
                ++run;
            }
            if (run != 5)
                throw std::runtime_error("the garage holds no invoice of 5 lines");
        }

        FileTransaction transaction(connection);
        connection.db().exec("INSERT INTO invoices (customer_id, date, total, vat) "
                             "VALUES (1, '21-12-2026', 12345.5, 2469.1)");
        long_ = connection.db().getLastInsertRowid();
        auto line =
            connection.prepare("INSERT INTO invoice_items (invoice_id, product_id, quantity, sale_price) "
                               "VALUES (?, ?, ?, ?)");
        for (int i = 1; i <= long_invoice_lines; ++i) {
            line.reset();
            line.bind(1, long_);
            line.bind(2, i);
            line.bind(3, 1 + i % 4);
            line.bind(4, 5.0 + i * 0.25);
            line.exec();
        }
        transaction.commit();
    }
    ~DocumentGarage() { QDir::setCurrent(garage_); }

    std::int64_t five_lines() const { return five_lines_; }
    std::int64_t long_invoice() const { return long_; }

private:
    QString garage_;
    QTemporaryDir folder_;
    std::int64_t five_lines_ = 0;
    std::int64_t long_ = 0;
};

// What no document can avoid: the invoice's header and its lines, as the store gives them.
std::size_t read_document_bare(std::int64_t invoice_id)
{
    BareFile file;
    auto header = file.query(
        "SELECT invoices.id, invoices.date, invoices.total, customers.name, customers.address1, "
        "customers.address2, customers.postcode "
        "FROM invoices INNER JOIN customers ON invoices.customer_id = customers.id WHERE invoices.id = ?");
    header.bind(1, invoice_id);
    Texts texts;
    double total = 0;
    if (header.step()) {
        total = header.real(2);
        for (const int column : {1, 3, 4, 5, 6})
            texts.add(header.text(column));
    }
    auto lines =
        file.query("SELECT products.name, invoice_items.quantity, invoice_items.sale_price "
                   "FROM invoice_items INNER JOIN products ON invoice_items.product_id = products.id "
                   "WHERE invoice_items.invoice_id = ?");
    lines.bind(1, invoice_id);
    std::vector<std::int64_t> quantities;
    std::vector<double> prices;
    while (lines.step()) {
        texts.add(lines.text(0));
        quantities.push_back(lines.whole(1));
        prices.push_back(lines.real(2));
    }
    benchmark::DoNotOptimize(total);
    return quantities.size();
}

void run_document_pair(benchmark::State& state, std::int64_t invoice_id, std::size_t expected_lines)
{
    std::size_t bare_lines = 0;
    QString path;
    run_pair(state, {nothing, [&] { path = generate_pdf(Store(), invoice_id).value_or(QString()); }},
             {nothing, [&] { bare_lines = read_document_bare(invoice_id); }});
    state.counters["file_kb"] = static_cast<double>(QFileInfo(path).size()) / 1024.0;
    // The store keeps no index beside its row identifiers, so finding an invoice's lines reads
    // every line of the store, on both sides: the work grows with the garage.
    grows_with_invoice_lines(state);
    expect(state, !path.isEmpty() && bare_lines == expected_lines, "the document should be written whole");
}

void document_of_five_lines(benchmark::State& state)
{
    const DocumentGarage garage;
    run_document_pair(state, garage.five_lines(), 5);
}

void document_of_500_lines(benchmark::State& state)
{
    const DocumentGarage garage;
    run_document_pair(state, garage.long_invoice(), DocumentGarage::long_invoice_lines);
}

const Pair pairs[] = {
    {"saved_invoices_open", saved_invoices_open,
     "Saved Invoices, click to first paint / two bare scans joined by identifier + the window painted empty",
     1.3},
    {"saved_invoices_search", saved_invoices_search,
     "\"Go!\" with \"12\" / two bare scans of the same search", 1.2},
    {"saved_invoices_sort_by_total", saved_invoices_sort_by_total,
     "Total heading click, every invoice / the totals' ordered bits and rows, made and sorted byte-wise", 1.5,
     0, Growth::n_log_n},
    {"document_of_five_lines", document_of_five_lines,
     "generate_pdf, 5 lines, every line of the store read / bare header and lines reads", 1.2},
    {"document_of_500_lines", document_of_500_lines,
     "generate_pdf, 500 lines / bare header and lines reads (time and file_kb)", 0},
};

} // namespace
} // namespace garage::bench

int main(int argc, char** argv)
{
    return garage::bench::run_pairs(argc, argv, garage::bench::pairs);
}
