#include "invoicing/saved_invoices_window.h"

#include "common/busy.h"
#include "common/desktop.h"
#include "common/follow.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "invoicing/invoice_document.h"
#include "invoicing/saved_invoices_store.h"

#include "store/store.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace garage {
namespace {

// The identifier of a row, or the lowest number for a row without one, which then stays first.
std::int64_t row_id(std::string_view cell)
{
    std::int64_t id = 0;
    const auto [end, error] = std::from_chars(cell.data(), cell.data() + cell.size(), id);
    return error == std::errc() && end == cell.data() + cell.size()
               ? id
               : std::numeric_limits<std::int64_t>::min();
}

// The list's rows in identifier order, as the store lists them, with the invoices named (sorted)
// replaced by their rows as read again (in identifier order): a named invoice not read again is gone.
ListCells with_rows_read_again(const ListModel& rows, const std::vector<std::int64_t>& named,
                               const ListCells& fresh)
{
    const auto width = static_cast<std::size_t>(rows.columnCount());
    std::vector<std::pair<std::int64_t, int>> kept;
    kept.reserve(static_cast<std::size_t>(rows.rowCount()));
    for (int row = 0; row < rows.rowCount(); ++row) {
        const std::int64_t id = row_id(rows.cell_utf8(row, 0));
        if (!std::binary_search(named.begin(), named.end(), id))
            kept.emplace_back(id, row);
    }
    std::sort(kept.begin(), kept.end());
    ListCells cells;
    cells.ends.reserve((kept.size() + fresh.size() / width) * width);
    std::size_t next = 0; // the next fresh row
    // The fresh rows before that identifier, or all that are left.
    const auto add_fresh_before = [&](std::optional<std::int64_t> id) {
        for (; next * width < fresh.size() && (!id || row_id(fresh[next * width]) < *id); ++next)
            for (std::size_t column = 0; column < width; ++column)
                cells.add(fresh[next * width + column]);
    };
    for (const auto& [id, row] : kept) {
        add_fresh_before(id);
        for (std::size_t column = 0; column < width; ++column)
            cells.add(rows.cell_utf8(row, static_cast<int>(column)));
    }
    add_fresh_before(std::nullopt);
    return cells;
}

class SavedInvoicesWindow : public QWidget
{
public:
    explicit SavedInvoicesWindow(const Store& store);

    void populate_invoices(const QString& query = {});
    void treeview_sort_column(ListView& list, const QString& column, bool descending);
    void print_selected_invoice();
    void delete_selected_invoice();

private:
    // Reads the invoices another desk added or deleted again, and puts the list together with them.
    void read_again(std::vector<std::int64_t> ids);
    // The topmost selected row and its invoice; nothing, once the user has been told, when no
    // row is selected.
    std::optional<SelectedRow> selected_invoice(const QString& none_selected) const;

    Store store_;
    QLineEdit* search_entry_;
    QString searched_; // the search the list shows
    ListView* list_;
    // Per heading, whether its next click sorts descending; a refill keeps them.
    std::map<QString, bool> next_descending_;
};

SavedInvoicesWindow::SavedInvoicesWindow(const Store& store) : store_(store)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("saved_invoices_window");
    setWindowTitle("Saved Invoices");

    auto* grid = bare_grid(this);

    search_entry_ = new_entry(this, "invoice_search_entry");
    auto* search_label = new_label(this, "Search", search_entry_);
    search_label->setObjectName("invoice_search_label");
    place(grid, search_label, {1, 1, 1, 1, Sticky::none, {5, 5}});
    place(grid, search_entry_, {2, 0, 1, 3, Sticky::none, {5, 5}});

    auto* go = new_button(this, "invoice_search_button", "Go!");
    place(grid, go, {3, 1, 1, 1, Sticky::none, {10, 5}});
    connect(go, &QPushButton::clicked, this, [this] {
        busy_guarded(store_, "populate_invoices", [&] { populate_invoices(search_entry_->text()); });
    });

    list_ = new ListView({{"ID", "Invoice ID", 100},
                          {"Customer Name", "Customer Name", 150},
                          {"Date", "Date", 150},
                          {"Total", "Total", 100, true}});
    list_->setObjectName("saved_invoices_list");
    list_->setAccessibleName("Invoices");
    for (const auto& column : list_->rows().columns())
        next_descending_[column.id] = false;
    list_->on_heading_click([this](int column) {
        guarded(store_, "treeview_sort_column", [&] {
            const QString& id = list_->rows().columns()[static_cast<std::size_t>(column)].id;
            treeview_sort_column(*list_, id, next_descending_[id]);
        });
    });
    place(grid, list_, {4, 0, 1, 3, Sticky::nsew, {20, 40}});

    grid->setRowStretch(0, 1);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);

    auto* open = new_button(this, "open_invoice_button", "Open Invoice");
    place(grid, open, {5, 0, 1, 1, Sticky::none, {10, 10}});
    connect(open, &QPushButton::clicked, this,
            [this] { busy_guarded(store_, "print_selected_invoice", [&] { print_selected_invoice(); }); });
    press_on_double_click(list_, open);

    place(grid,
          new_button(this, "delete_invoice_button", "Delete Invoice", store_, "delete_selected_invoice",
                     [this] { delete_selected_invoice(); }),
          {5, 2, 1, 1, Sticky::none, {10, 10}});
    // Another desk's change shows as the last search would show it, not as the entry now reads. The
    // list shows each invoice with its customer's name, and nothing of its lines. An invoice is only
    // ever added or deleted whole, so the invoices another desk names are all that is read again; a
    // customer's change reaches the rows of every invoice of theirs, and a write that named no
    // invoice may have written any, so those read the whole list again.
    follow_changes(this, store_, {GarageTable::invoices, GarageTable::customers},
                   [this](const Announcement& since) {
                       if (since.tables.meets({GarageTable::customers}) || !since.invoices)
                           list_->refill(0, [this] { populate_invoices(searched_); });
                       else if (!since.invoices->empty())
                           read_again(*since.invoices);
                   });
}

void SavedInvoicesWindow::read_again(std::vector<std::int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    const ListCells fresh = saved_invoice_rows_cells(store_, searched_, ids);
    list_->refill(0, [&] { list_->rows().set_cells(with_rows_read_again(list_->rows(), ids, fresh)); });
}

void SavedInvoicesWindow::populate_invoices(const QString& query)
{
    list_->rows().set_cells(saved_invoice_list_cells(store_, query));
    searched_ = query;
}

void SavedInvoicesWindow::treeview_sort_column(ListView& list, const QString& column, bool descending)
{
    auto& rows = list.rows();
    const int index = rows.column_index(column);
    if (index < 0)
        throw Abandon("the list has no column " + column.toStdString());
    if (column == "Total") {
        if (!rows.sort_by_number(index, descending))
            throw Abandon("a total in the list is not a number");
    } else {
        rows.sort_by_text(index, descending);
    }
    next_descending_[column] = !descending;
}

std::optional<SelectedRow> SavedInvoicesWindow::selected_invoice(const QString& none_selected) const
{
    const auto selected = selected_identifier(*list_, list_->rows().column_index("ID"), "invoice");
    if (!selected)
        modal().error("Selection Error", none_selected);
    return selected;
}

void SavedInvoicesWindow::print_selected_invoice()
{
    const auto selected = selected_invoice("No invoice selected. Please select an invoice to print.");
    if (!selected)
        return;
    const auto path = generate_pdf(store_, selected->id);
    if (!path) {
        modal().error(
            "Print Invoice",
            QString("Invoice %1 could not be prepared: the logo image is missing.").arg(selected->id));
        return;
    }
    // The document is kept either way; a desktop that cannot show it would fail later, unseen.
    if (!desktop_can_show("application/pdf")) {
        modal().error("Print Invoice", "No program for PDF files is installed, so the invoice could not be "
                                       "shown. It was saved as " +
                                           QFileInfo(*path).absoluteFilePath() + ".");
        return;
    }
    preview_pdf(*path);
    modal().info("Print Invoice",
                 QString("Invoice %1 PDF has been prepared for printing.").arg(selected->id));
}

void SavedInvoicesWindow::delete_selected_invoice()
{
    const auto selected = selected_invoice("No invoice selected. Please select an invoice to delete.");
    if (!selected)
        return;
    if (!modal().ask_yes_no("Delete Invoice",
                            QString("Are you sure you want to delete Invoice %1?").arg(selected->id)))
        return;
    remove_invoice(store_, selected->id);
    list_->rows().remove_row(selected->row);
    modal().info("Delete Invoice", "Invoice deleted successfully.");
}

} // namespace

void view_saved_invoices_ui(const Store& store)
{
    const BusyCursor busy;
    // A list that cannot be read abandons the opening: no window appears.
    auto window = std::make_unique<SavedInvoicesWindow>(store);
    window->populate_invoices();
    show_window(window.release());
}

} // namespace garage
