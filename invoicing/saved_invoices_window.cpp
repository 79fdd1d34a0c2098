#include "invoicing/saved_invoices_window.h"

#include "common/busy.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "invoicing/invoice_document.h"
#include "invoicing/saved_invoices_store.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>

namespace garage {
namespace {

class SavedInvoicesWindow : public QWidget
{
public:
    SavedInvoicesWindow();

    void populate_invoices(const QString& query = {});
    void treeview_sort_column(ListView& tv, const QString& col, bool reverse);
    void print_selected_invoice();
    void delete_selected_invoice();

private:
    struct Selected
    {
        int row;
        std::int64_t invoice_id;
    };
    // The topmost selected row and its invoice; nothing, once the user has been told, when no
    // row is selected.
    std::optional<Selected> selected_invoice(const QString& none_selected) const;

    QLineEdit* search_entry_;
    ListView* list_;
    // Per heading, whether its next click sorts descending; a refill keeps them.
    std::map<QString, bool> next_descending_;
};

SavedInvoicesWindow::SavedInvoicesWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName("saved_invoices_window");
    setWindowTitle("Saved Invoices");

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    auto* search_label = new QLabel("Search");
    search_label->setObjectName("invoice_search_label");
    place(grid, search_label, {1, 1, 1, 1, Sticky::none, {5, 5}});

    search_entry_ = new QLineEdit;
    search_entry_->setObjectName("invoice_search_entry");
    place(grid, search_entry_, {2, 0, 1, 3, Sticky::none, {5, 5}});

    auto* go = new QPushButton("Go!");
    go->setObjectName("invoice_search_button");
    place(grid, go, {3, 1, 1, 1, Sticky::none, {10, 5}});
    connect(go, &QPushButton::clicked, this,
            [this] { busy_guarded("populate_invoices", [&] { populate_invoices(search_entry_->text()); }); });

    list_ = new ListView({{"ID", "Invoice ID", 100},
                          {"Customer Name", "Customer Name", 150},
                          {"Date", "Date", 150},
                          {"Total", "Total", 100, true}});
    list_->setObjectName("saved_invoices_list");
    for (const auto& column : list_->rows().columns())
        next_descending_[column.id] = false;
    list_->on_heading_click([this](int column) {
        guarded("treeview_sort_column", [&] {
            const QString& id = list_->rows().columns()[static_cast<std::size_t>(column)].id;
            treeview_sort_column(*list_, id, next_descending_[id]);
        });
    });
    place(grid, list_, {4, 0, 1, 3, Sticky::nsew, {20, 40}});

    grid->setRowStretch(0, 1);
    for (int column = 0; column < 3; ++column)
        grid->setColumnStretch(column, 1);

    auto* open = new QPushButton("Open Invoice");
    open->setObjectName("open_invoice_button");
    place(grid, open, {5, 0, 1, 1, Sticky::none, {10, 10}});
    connect(open, &QPushButton::clicked, this,
            [this] { busy_guarded("print_selected_invoice", [&] { print_selected_invoice(); }); });

    auto* remove = new QPushButton("Delete Invoice");
    remove->setObjectName("delete_invoice_button");
    place(grid, remove, {5, 2, 1, 1, Sticky::none, {10, 10}});
    connect(remove, &QPushButton::clicked, this,
            [this] { guarded("delete_selected_invoice", [&] { delete_selected_invoice(); }); });
}

void SavedInvoicesWindow::populate_invoices(const QString& query)
{
    list_->rows().set_cells(saved_invoice_list_cells(query));
}

void SavedInvoicesWindow::treeview_sort_column(ListView& tv, const QString& col, bool reverse)
{
    auto& rows = tv.rows();
    const int column = rows.column_index(col);
    if (column < 0)
        throw Abandon("the list has no column " + col.toStdString());
    if (col == "Total") {
        if (!rows.sort_by_number(column, reverse))
            throw Abandon("a total in the list is not a number");
    } else {
        rows.sort_by_text(column, reverse);
    }
    next_descending_[col] = !reverse;
}

std::optional<SavedInvoicesWindow::Selected>
SavedInvoicesWindow::selected_invoice(const QString& none_selected) const
{
    const auto row = list_->selected_row();
    if (!row) {
        modal().error("Selection Error", none_selected);
        return std::nullopt;
    }
    const auto id = list_->cell_whole(*row, list_->rows().column_index("ID"));
    if (!id)
        throw Abandon("the selected row holds no invoice identifier");
    return Selected{*row, *id};
}

void SavedInvoicesWindow::print_selected_invoice()
{
    const auto selected = selected_invoice("No invoice selected. Please select an invoice to print.");
    if (!selected)
        return;
    const auto path = generate_pdf(selected->invoice_id);
    if (!path) {
        modal().error("Print Invoice", QString("Invoice %1 could not be prepared: the logo image is missing.")
                                           .arg(selected->invoice_id));
        return;
    }
    preview_pdf(*path);
    modal().info("Print Invoice",
                 QString("Invoice %1 PDF has been prepared for printing.").arg(selected->invoice_id));
}

void SavedInvoicesWindow::delete_selected_invoice()
{
    const auto selected = selected_invoice("No invoice selected. Please select an invoice to delete.");
    if (!selected)
        return;
    if (!modal().ask_yes_no("Delete Invoice",
                            QString("Are you sure you want to delete Invoice %1?").arg(selected->invoice_id)))
        return;
    remove_invoice(selected->invoice_id);
    list_->rows().remove_row(selected->row);
    modal().info("Delete Invoice", "Invoice deleted successfully.");
}

} // namespace

void view_saved_invoices_ui()
{
    const BusyCursor busy;
    // A list that cannot be read abandons the opening: no window appears.
    auto window = std::make_unique<SavedInvoicesWindow>();
    window->populate_invoices();
    window.release()->show();
}

} // namespace garage
