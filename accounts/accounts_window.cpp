/*
 * Builds the window where the user types two dates and has that period's summary written to a CSV
 * file. The button's handler reads both entries at the moment of the click and passes them as
 * typed to calculate_and_export, which does the checking of the dates. tell_summary then turns the
 * outcome into one dialog.
 */
#include "accounts/accounts_window.h"

#include "accounts/accounts_summary.h"
#include "common/busy.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/keys.h"
#include "common/modal.h"

#include "store/store.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

namespace garage {
namespace {

// Only the four outcomes arrive here. An Abandon thrown while the summary is made, for instance
// when the file cannot be written, passes this function by.
void tell_summary(const SummaryResult& result)
{
    switch (result.outcome) {
    case SummaryOutcome::dates_missing:
        modal().error("Error", "Both start and end dates are required.");
        break;
    case SummaryOutcome::dates_malformed:
        modal().error("Error", "Dates must be in DD-MM-YYYY format.");
        break;
    case SummaryOutcome::no_invoices:
        modal().info("Result", "No invoices found for the given date range.");
        break;
    case SummaryOutcome::written:
        modal().info("Export Successful", "Data has been successfully exported to " + result.file_name + ".");
        break;
    }
}

} // namespace

void load_accounts_ui(const Store& store)
{
    auto* window = new QWidget;
    window->setObjectName("load_accounts_window");
    // The window has no parent, so closing it is what frees it and its child widgets.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Load Accounts");
    auto* grid = bare_grid(window);

    auto* start = new_entry(window, "start_date_entry");
    place(grid, new_label(window, "Start Date (DD-MM-YYYY):", start), {0, 0, 1, 1, Sticky::none, {0, 0}});
    place(grid, start, {0, 1, 1, 1, Sticky::none, {0, 0}});
    auto* end = new_entry(window, "end_date_entry");
    place(grid, new_label(window, "End Date (DD-MM-YYYY):", end), {1, 0, 1, 1, Sticky::none, {0, 0}});
    place(grid, end, {1, 1, 1, 1, Sticky::none, {0, 0}});
    auto* run = new_button(window, "calculate_and_export_button", "Calculate and Export");
    place(grid, run, {2, 0, 1, 2, Sticky::none, {0, 0}});
    // The handler outlives this call, so it holds its own copy of the store. With the window as
    // context, the connection ends when the window goes, and the entry pointers are not used after
    // that.
    QObject::connect(run, &QPushButton::clicked, window, [start, end, store] {
        busy_guarded(store, "calculate_and_export",
                     [&] { tell_summary(calculate_and_export(store, start->text(), end->text())); });
    });
    press_on_return(start, run);
    press_on_return(end, run);
    show_window(window);
}

} // namespace garage
