/*
 * Fills the root window's grid and decides what closing that window does. main_window adds the
 * bookings panel, the button row, the credit line and the banner, then shares out the spare space
 * and installs the close action. The banner is looked up once, while the window is built, so
 * load_images has to run earlier; without the image the window is built all the same and a line
 * goes to standard output.
 */
#include "app/main_window.h"

#include "accounts/accounts_window.h"
#include "app/image_storage.h"
#include "bookings/bookings_panel.h"
#include "common/form.h"
#include "common/grid.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_window.h"
#include "stock/stock_window.h"
#include "store/store_choice.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <iostream>

namespace garage {
namespace {

// The large buttons along the foot of the window, each opening one of the other windows.
void tools(const Store& store, RootWindow& root)
{
    const struct
    {
        const char* name;
        const char* text;
        // The column within grid row 6; column 2 gets no button.
        int column;
        void (*open)(const Store&);
    } tools[] = {
        {"create_invoice_button", "Create Invoice", 0, create_invoice_ui},
        {"customers_button", "Customers", 1, view_customers},
        {"stock_button", "Stock", 3, view_stock_levels},
        {"invoices_button", "Invoices", 4, view_saved_invoices_ui},
        {"settings_button", "Settings", 5, [](const Store& store) { garage_settings_ui(store); }},
        {"accounts_button", "Accounts", 6, load_accounts_ui},
    };
    const QFont large("Helvetica", 12, QFont::Bold);
    for (const auto& tool : tools) {
        // The click handler holds its own copies of the store and the function pointer, because
        // the table and the loop variable are gone by the time a button is clicked.
        auto* b = new_button(&root, tool.name, tool.text, store, tool.name,
                             [store, open = tool.open] { open(store); });
        place(root.grid(), b, {6, tool.column, 1, 1, Sticky::none, {20, 20}});
        b->setFont(large);
        size_in_characters(b, 20, 2);
    }
}

// The credit line and, above it, the banner image when it has loaded.
void banner(RootWindow& root)
{
    auto* credit =
        new QLabel("Written by the Corvane team for the workshop office - Corvane Workshop Software", &root);
    credit->setObjectName("credit_label");
    QFont credit_font("Arial", 10);
    credit_font.setItalic(true);
    credit->setFont(credit_font);
    place(root.grid(), credit, {1, 0, 1, 6, Sticky::none, {0, 0}});

    const auto logo = image_storage().find("main_logo");
    if (logo != image_storage().end()) {
        auto* banner = new QLabel(&root);
        banner->setObjectName("banner_label");
        banner->setPixmap(logo->second);
        // Row 0 already holds the welcome label from build_main_application, which this later
        // sibling covers where they overlap.
        place(root.grid(), banner, {0, 0, 1, 8, Sticky::none, {0, 0}});
    } else {
        std::cout << "Image 'main_logo' not found in image_storage." << std::endl;
    }
}

} // namespace

RootWindow::RootWindow() : grid_(bare_grid<WeightedGrid>(this)) {}

void RootWindow::closeEvent(QCloseEvent* event)
{
    // Until main_window has installed an action, a close request gets Qt's default handling.
    // Afterwards the event is accepted first, and the action decides what becomes of the program.
    if (close_request_) {
        event->accept();
        close_request_();
        return;
    }
    QWidget::closeEvent(event);
}

void main_window(const Store& store, RootWindow& root)
{
    // Replaces the provisional title set by build_main_application.
    root.setWindowTitle(QString(product_title) + " - made by Corvane Workshop Software");
    // The banner comes last, so that it lies above whatever else shares its row.
    new BookingsPanel(store, root.grid(), 2);
    tools(store, root);
    banner(root);

    // Columns 0 to 4 share the spare width equally, and rows 0 and 1 the spare height; a stretch
    // of 0 leaves the button row out of that share.
    for (int column = 0; column <= 7; ++column)
        root.grid()->setColumnStretch(column, column <= 4 ? 1 : 0);
    for (int row = 0; row <= 6; ++row)
        root.grid()->setRowStretch(row, row <= 1 ? 1 : 0);

    // on_closing: everything else open goes with the process, unasked.
    root.on_close_request([] {
        std::cout.flush();
        // This leaves the event loop, not the process: main_application still clears image_storage
        // and returns status 0.
        QCoreApplication::exit(0);
    });
}

} // namespace garage
