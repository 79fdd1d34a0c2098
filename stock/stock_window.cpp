/*
 * Lists the stored products in a window that searches, sorts, adds, adjusts and deletes them.
 * Reads and writes go through the stock store functions; a search, a refresh or another desk's
 * change reloads the list, while a stock adjustment or a deletion touches just its own row.
 * searched_ holds the filter behind the rows on show, so that a reload caused by another desk
 * repeats it. The add dialog reports back through a callback, which reloads the list without a
 * filter.
 */
#include "stock/stock_window.h"

#include "common/busy.h"
#include "common/follow.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "stock/stock_store.h"
#include "store/store.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <array>
#include <functional>

namespace garage {
namespace {

constexpr int outer = 10;

// These index the cells of stock_list_cells, the headings given to the ListView and
// next_descending_, so the query's column order, the headings and this list have to agree.
enum Column { id_column, name_column, price_column, stock_column };

// Collects one new product and runs on_saved_ after it is stored. Its owner is the stock window,
// which is also what the callback captures, so as a child it cannot outlive the object it calls.
class AddProductDialog : public QWidget
{
public:
    AddProductDialog(QWidget* owner, const Store& store, std::function<void()> on_saved)
        : QWidget(owner, Qt::Window), store_(store), on_saved_(std::move(on_saved))
    {
        setObjectName("add_product_dialog");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Add New Product");
        auto* grid = bare_grid(this);
        name_ = entry(grid, 0, "Name:", "product_name_entry");
        sale_price_ = entry(grid, 1, "Sale Price:", "product_sale_price_entry");
        cost_price_ = entry(grid, 2, "Cost Price:", "product_cost_price_entry");
        stock_ = entry(grid, 3, "Stock:", "product_stock_entry");
        auto* save =
            new_button(this, "save_product_button", "Save Product", store_, "save_new_product", [this] {
                const BusyCursor busy;
                save_new_product();
            });
        place(grid, save, {4, 0, 1, 2, Sticky::none, {}});
        give_dialog_keys(this, save);
    }

private:
    QLineEdit* entry(QGridLayout* grid, int row, const QString& label, const char* name)
    {
        auto* e = new_entry(this, name);
        place(grid, new_label(this, label, e), {row, 0, 1, 1, Sticky::none, {}});
        place(grid, e, {row, 1, 1, 1, Sticky::none, {}});
        return e;
    }

    void save_new_product()
    {
        // The check works on the texts as typed. An empty cost price passes as 0, but an empty
        // sale price or stock has to parse like any other text.
        const auto check =
            check_new_product(name_->text(), sale_price_->text(), cost_price_->text(), stock_->text());
        if (!check.product) {
            modal().error(check.refusal_title, product_refusal_text);
            return;
        }
        // If this throws, the lines below are skipped: no success message appears, and the dialog
        // stays open with what was typed.
        insert_product(store_, *check.product);
        modal().info("Success", "Product added successfully!");
        // With WA_DeleteOnClose, Qt puts the deletion off until control is back in the event loop,
        // so on_saved_ still exists on the next line.
        close();
        on_saved_();
    }

    Store store_;
    std::function<void()> on_saved_;
    QLineEdit* name_;
    QLineEdit* sale_price_;
    QLineEdit* cost_price_;
    QLineEdit* stock_;
};

class StockWindow : public QWidget
{
public:
    explicit StockWindow(const Store& store) : store_(store)
    {
        setObjectName("stock_window");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Stock Levels");

        // Packed from the top, each control with 10 pixels all round; neighbours' spacing adds up.
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(outer, outer, outer, outer);
        stack->setSpacing(2 * outer);

        search_entry_ = new_entry(this, "stock_search_entry");
        stack->addWidget(new_label(this, "Search:", search_entry_), 0, Qt::AlignHCenter);
        search_entry_->setFixedWidth(width_for_characters(search_entry_, 50));
        stack->addWidget(search_entry_, 0, Qt::AlignHCenter);
        auto* search = new_button(this, "stock_search_button", "Search", store_, "search_products",
                                  [this] { search_products(); });
        give_plain_style(search);
        press_on_return(search_entry_, search);
        stack->addWidget(search, 0, Qt::AlignHCenter);

        list_ = new ListView({{"id", "Product ID"},
                              {"name", "Name"},
                              {"price", "Price", 200, true},
                              {"stock", "Stock", 200, true}},
                             this);
        list_->setObjectName("stock_list");
        list_->setAccessibleName("Stock");
        // The direction comes from next_descending_, which starts as all false, so the first click
        // on a heading sorts upwards and the second downwards.
        list_->on_heading_click([this](int column) {
            guarded(store_, "treeview_sort_column", [&] {
                treeview_sort_column(column, next_descending_[static_cast<std::size_t>(column)]);
            });
        });
        stack->addWidget(list_, 1);

        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(2 * outer);
        buttons->addWidget(new_button(this, "add_product_button", "Add New Product", store_, "add_product",
                                      [this] { add_product(); }));
        buttons->addWidget(new_button(this, "increase_stock_button", "Increase Stock", store_, "adjust_stock",
                                      [this] { adjust_stock(true); }));
        buttons->addWidget(new_button(this, "decrease_stock_button", "Decrease Stock", store_, "adjust_stock",
                                      [this] { adjust_stock(false); }));
        buttons->addWidget(new_button(this, "delete_product_button", "Delete Product", store_,
                                      "delete_product", [this] { delete_product(); }));
        buttons->addWidget(new_button(this, "refresh_button", "Refresh", store_, "refresh_view",
                                      [this] { refresh_view(); }));
        buttons->addStretch(1);
        stack->addLayout(buttons);
        // Another desk's change shows as the last search would show it, not as the entry now reads.
        follow_changes(this, store_, {GarageTable::products}, [this] {
            list_->refill(0, [this] { update_tree_view(stock_list_cells(store_, searched_)); });
        });
    }

    // Shows every product again, whatever the search entry reads; the typed text is left in place.
    // Public because view_stock_levels also uses it for the first filling.
    void refresh_view()
    {
        searched_.clear();
        update_tree_view(stock_list_cells(store_, searched_));
    }

private:
    void search_products()
    {
        const QString text = search_entry_->text();
        update_tree_view(stock_list_cells(store_, text));
        // Set only after the list has been refilled. If the reading throws, searched_ still names
        // the search whose rows are on show, and a later reload repeats that one.
        searched_ = text;
    }

    void update_tree_view(ListCells cells) { list_->rows().set_cells(std::move(cells)); }

    void treeview_sort_column(int column, bool descending)
    {
        auto& rows = list_->rows();
        // Price and stock are tried as numbers first, since text order would put 10 before 9. A
        // stored cell may hold text instead, and when the numeric sort returns false the column is
        // sorted as text.
        const bool by_number = column == price_column || column == stock_column;
        if (!by_number || !rows.sort_by_number(column, descending))
            rows.sort_by_text(column, descending);
        // Flipped only for the column just sorted; the other headings keep their own next
        // direction.
        next_descending_[static_cast<std::size_t>(column)] = !descending;
    }

    // Asks for a quantity and applies it to the stock as stored now, not as listed. If the list
    // shows 5 but another desk has left 2, a decrease of 4 is accepted by the question, then
    // refused because 2 - 4 is below zero.
    void adjust_stock(bool increase)
    {
        const auto row = list_->selected_row();
        if (!row) {
            modal().info("Selection Required", "Please select an item to adjust.");
            return;
        }
        const auto product_id = list_->cell_whole(*row, id_column);
        const auto listed_stock = list_->cell_whole(*row, stock_column);
        // Checked before the question, because the listed stock is the upper limit for a decrease
        // and the identifier picks the row to update.
        if (!product_id || !listed_stock)
            throw Abandon("the selected row holds no product identifier or no whole stock");
        const auto quantity =
            increase
                ? modal().ask_whole_number("Increase Stock", "Enter quantity to increase:", 1, 1000)
                : modal().ask_whole_number("Decrease Stock", "Enter quantity to decrease:", 1, *listed_stock);
        if (!quantity) {
            modal().info("Cancelled", "Stock adjustment cancelled.");
            return;
        }
        // The direction becomes the sign: a decrease of 3 is passed as -3. An empty result means
        // nothing was stored.
        const auto new_stock = change_stored_stock(store_, *product_id, increase ? *quantity : -*quantity);
        if (!new_stock) {
            modal().error("Error", "Stock cannot go below zero.");
            return;
        }
        QStringList cells;
        for (int c = 0; c < list_->rows().columnCount(); ++c)
            cells.append(list_->rows().cell_text(*row, c));
        // The returned figure is shown rather than the listed one plus or minus the quantity. With
        // 5 listed, 2 stored and an increase of 3, the cell becomes 5, not 8.
        cells[stock_column] = QString::number(*new_stock);
        list_->rows().rewrite_row(*row, cells);
    }

    void add_product()
    {
        // A full refresh drops the current search, so the new product is listed even when its name
        // would not have matched.
        auto* dialog = new AddProductDialog(this, store_, [this] { refresh_view(); });
        show_dialog(dialog, this);
    }

    void delete_product()
    {
        const auto selected = selected_identifier(*list_, id_column, "product");
        if (!selected)
            return;
        if (!modal().ask_yes_no("Delete Product", "Are you sure you want to delete this product?"))
            return;
        // The store comes first: if the removal throws, the row stays in the list and no success
        // message is shown.
        remove_product(store_, selected->id);
        list_->rows().remove_row(selected->row);
        modal().info("Success", "Product deleted successfully.");
    }

    Store store_;
    QLineEdit* search_entry_;
    QString searched_; // the search the list shows
    ListView* list_;
    // The direction of each heading's next click, for the life of the window.
    std::array<bool, 4> next_descending_{};
};

} // namespace

// The window frees itself when closed, so no pointer to it is kept here.
void view_stock_levels(const Store& store)
{
    auto* window = new StockWindow(store);
    // Filled before it is shown, so the window is painted once, with its rows and scroll bars.
    guarded(store, "refresh_view", [&] { window->refresh_view(); });
    show_window(window);
}

} // namespace garage
