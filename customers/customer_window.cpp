/*
 * Shows the customers as a searchable list with buttons to add, edit, delete and refresh, and
 * opens a dialog of five entries for adding or editing. The dialog saves nothing itself: the
 * window connects its save button, reads its entries, writes through the customer store, then
 * reloads the list and closes it. searched_ keeps the filter of the rows on show, so that a change
 * made elsewhere reloads them under the same filter.
 */
#include "customers/customer_window.h"

#include "common/busy.h"
#include "common/edit_save.h"
#include "common/follow.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/keys.h"
#include "common/list_view.h"
#include "common/modal.h"
#include "customers/customer_store.h"
#include "store/store.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <array>

namespace garage {
namespace {

// Add New Customer and Edit Customer: five labelled entries and one save button.
class CustomerDialog : public QWidget
{
public:
    // Owned by its Customer Management window, so it closes with it.
    CustomerDialog(QWidget* owner, const char* name, const QString& title, const QString& button_text,
                   const CustomerRow& details)
        : QWidget(owner, Qt::Window), filled_(details)
    {
        setObjectName(name);
        // Closing deletes the dialog once control is back in the event loop, so no pointer to it
        // may be kept beyond that.
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle(title);
        auto* grid = bare_grid(this);
        const struct
        {
            const char* label;
            const char* entry;
            const QString& text;
        } fields[] = {
            {customer_labels[0], "customer_name_entry", details.name},
            {customer_labels[1], "customer_address1_entry", details.address1},
            {customer_labels[2], "customer_address2_entry", details.address2},
            {customer_labels[3], "customer_postcode_entry", details.postcode},
            {customer_labels[4], "customer_phone_entry", details.phone},
        };
        int row = 0;
        for (const auto& field : fields) {
            // Made before its label, because new_label takes the entry as an argument.
            auto* e = new_entry(this, field.entry, field.text);
            place(grid, new_label(this, field.label, e), {row, 0, 1, 1, Sticky::none, {0, 0}});
            entries_[static_cast<std::size_t>(row)] = e;
            place(grid, e, {row, 1, 1, 1, Sticky::none, {0, 0}});
            ++row;
        }
        save_ = new_button(this, "save_customer_button", button_text);
        place(grid, save_, {row, 0, 1, 2, Sticky::none, {0, 0}});
        give_dialog_keys(this, save_);
    }

    QPushButton* save_button() const { return save_; }
    // The details as the entries were filled, to tell what the person changed.
    const CustomerRow& filled() const { return filled_; }

    // The id comes from the filled row, as no entry shows it. For a new customer it has no
    // meaning, and insert_customer ignores it.
    CustomerRow details() const
    {
        // Positions follow the fields table in the constructor, from 0 for the name to 4 for the
        // phone.
        return {filled_.id,          entries_[0]->text(), entries_[1]->text(),
                entries_[2]->text(), entries_[3]->text(), entries_[4]->text()};
    }

private:
    // A copy, so it outlives the row the caller passed in.
    CustomerRow filled_;
    std::array<QLineEdit*, 5> entries_{};
    QPushButton* save_;
};

// refresh_view lists everyone and clears searched_; search_customers filters and sets it. Both
// replace all the rows, whereas a deletion takes out just its own.
class CustomerWindow : public QWidget
{
public:
    explicit CustomerWindow(const Store& store) : store_(store)
    {
        setObjectName("customer_window");
        setAttribute(Qt::WA_DeleteOnClose);
        setWindowTitle("Customer Management");
        auto* grid = bare_grid(this);
        const Spacing around{10, 10};

        search_entry_ = new_entry(this, "customer_search_entry");
        place(grid, new_label(this, "Search:", search_entry_), {0, 0, 1, 5, Sticky::none, around});
        search_entry_->setFixedWidth(width_for_characters(search_entry_, 50));
        place(grid, search_entry_, {1, 0, 1, 5, Sticky::none, around});
        auto* search = new_button(this, "customer_search_button", "Search", store_, "search_customers",
                                  [this] { search_customers(); });
        give_plain_style(search);
        place(grid, search, {2, 0, 1, 5, Sticky::none, around});

        list_ = new ListView({{"ID", "ID"},
                              {"Name", "Name"},
                              {"Address1", "Address1"},
                              {"Address2", "Address2"},
                              {"Postcode", "Postcode"},
                              {"Phone", "Phone"}},
                             this);
        list_->setObjectName("customer_list");
        list_->setAccessibleName("Customers");
        place(grid, list_, {3, 0, 1, 5, Sticky::nsew, around});

        const struct
        {
            const char* name;
            const char* text;
            void (CustomerWindow::*action)();
            const char* action_name;
        } actions[] = {
            {"add_customer_button", "Add New Customer", &CustomerWindow::add_customer, "add_customer"},
            {"edit_customer_button", "Edit Customer", &CustomerWindow::edit_customer, "edit_customer"},
            {"delete_customer_button", "Delete Customer", &CustomerWindow::delete_customer,
             "delete_customer"},
            {"refresh_customers_button", "Refresh", &CustomerWindow::refresh_view, "refresh_view"},
        };
        int column = 0;
        for (const auto& a : actions) {
            // The table entry is captured by copy, because the table and the loop variable are
            // gone by the time a button is clicked.
            auto* b =
                new_button(this, a.name, a.text, store_, a.action_name, [this, a] { (this->*a.action)(); });
            place(grid, b, {4, column++, 1, 1, Sticky::none, around});
            if (a.action == &CustomerWindow::edit_customer)
                press_on_double_click(list_, b);
        }
        press_on_return(search_entry_, search);

        // The buttons keep their natural width at the left; the list takes whatever the window gains.
        grid->setColumnStretch(4, 1);
        // Row 3 holds the list, so spare height goes there and not to the search or button rows.
        grid->setRowStretch(3, 1);
        // Another desk's change shows as the last search would show it, not as the entry now reads.
        follow_changes(this, store_, {GarageTable::customers}, [this] {
            // searched_ is read when a change arrives, through the captured window, and not when
            // the follower is set up.
            list_->refill(0, [this] { update_tree_view(customer_list_cells(store_, searched_)); });
        });
    }

    void refresh_view()
    {
        // Only the filter is dropped. The search entry keeps its text, so it may still read
        // "Smith" while the list shows everyone.
        searched_.clear();
        update_tree_view(customer_list_cells(store_, searched_));
    }

private:
    void search_customers()
    {
        const QString text = search_entry_->text();
        update_tree_view(customer_list_cells(store_, text));
        // Recorded after the list is filled: if the read throws, searched_ still names the search
        // whose rows are on show.
        searched_ = text;
    }

    void update_tree_view(ListCells cells) { list_->rows().set_cells(std::move(cells)); }

    void add_customer()
    {
        auto* dialog =
            new CustomerDialog(this, "add_customer_dialog", "Add New Customer", "Save Customer", {});
        // The dialog is the connection's context, so the connection ends with it and the captured
        // pointer is not used afterwards. Capturing the window holds because the window owns the
        // dialog.
        connect(dialog->save_button(), &QPushButton::clicked, dialog, [this, dialog] {
            busy_guarded(store_, "save_new_customer", [&] { save_new_customer(*dialog); });
        });
        show_dialog(dialog, this);
    }

    void save_new_customer(CustomerDialog& dialog)
    {
        const CustomerRow customer = dialog.details();
        // The first empty detail ends the save, with the dialog still open and its entries as
        // typed.
        for (const QString* text :
             {&customer.name, &customer.address1, &customer.address2, &customer.postcode, &customer.phone}) {
            if (text->isEmpty()) {
                modal().error("Input Error", "All fields are required.");
                return;
            }
        }
        // If this throws, the lines below are skipped and the dialog stays open with what was
        // typed.
        insert_customer(store_, customer);
        modal().info("Success", "Customer added successfully!");
        dialog.close();
        refresh_view();
    }

    std::optional<SelectedRow> selected_customer() const
    {
        // Column 0 is the ID column.
        return selected_identifier(*list_, 0, "customer");
    }

    void edit_customer()
    {
        const auto selected = selected_customer();
        if (!selected) {
            modal().error("Selection Error", "Please select a customer to edit.");
            return;
        }
        // Read afresh, because the list's cells may be older than the stored row. What is read
        // here becomes the filled side when the changes are worked out at save.
        const auto customer = find_customer(store_, selected->id);
        if (!customer)
            throw Abandon("customer " + std::to_string(selected->id) + " is no longer stored");
        auto* dialog =
            new CustomerDialog(this, "edit_customer_dialog", "Edit Customer", "Save Changes", *customer);
        connect(dialog->save_button(), &QPushButton::clicked, dialog,
                [this, dialog] { busy_guarded(store_, "save_changes", [&] { save_changes(*dialog); }); });
        show_dialog(dialog, this);
    }

    void save_changes(CustomerDialog& dialog)
    {
        // Taken from the dialog and not from the list, so the save reaches the customer it was
        // opened for even if the selection has moved since.
        const std::int64_t id = dialog.filled().id;
        // The lambda stores whatever fields save_edit hands it; customer_edit supplies all five,
        // changed or not, each with its filled and typed text.
        const auto outcome = save_edit(
            customer_edit(dialog.filled(), dialog.details()), "customer",
            [this, id](std::span<const EditedField> fields) { return update_customer(store_, id, fields); });
        if (outcome == EditSave::Outcome::gone)
            throw Abandon("customer " + std::to_string(id) + " is no longer stored");
        // The dialog stays open here, so nothing typed is lost.
        if (outcome == EditSave::Outcome::overlap)
            return;
        refresh_view();
        dialog.close();
    }

    void delete_customer()
    {
        const auto selected = selected_customer();
        // With nothing selected this returns quietly, where edit_customer shows an error.
        if (!selected)
            return;
        if (!modal().ask_yes_no("Delete Customer", "Are you sure you want to delete this customer?"))
            return;
        remove_customer(store_, selected->id);
        // Reached only if the store's delete did not throw, so a failed delete leaves the customer
        // listed.
        list_->rows().remove_row(selected->row);
        modal().info("Success", "Customer deleted successfully.");
    }

    // A copy of its own, as the buttons and the change follower use it long after the constructor
    // has returned.
    Store store_;
    QLineEdit* search_entry_;
    QString searched_; // the search the list shows
    ListView* list_;
};

} // namespace

QWidget* open_customer_window(const Store& store)
{
    // Nobody has to delete this pointer: the window deletes itself when closed.
    auto* window = new CustomerWindow(store);
    // Filled before it is shown, so it opens at the size its rows need and is painted once; a
    // register that cannot be read still leaves the window open.
    try {
        window->refresh_view();
    } catch (...) {
        // Shown before the exception goes on to the caller. Left hidden, the window could not be
        // closed by the user, and so would not be deleted.
        show_window(window);
        throw;
    }
    show_window(window);
    return window;
}

void view_customers(const Store& store)
{
    open_customer_window(store);
}

} // namespace garage
