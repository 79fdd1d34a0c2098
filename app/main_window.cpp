#include "app/main_window.h"

#include "accounts/accounts_window.h"
#include "app/image_storage.h"
#include "bookings/bookings_window.h"
#include "common/clock.h"
#include "common/form.h"
#include "common/grid.h"
#include "common/guard.h"
#include "common/list_view.h"
#include "customers/customer_window.h"
#include "invoicing/create_invoice_window.h"
#include "invoicing/saved_invoices_window.h"
#include "settings/settings_window.h"
#include "stock/stock_window.h"

#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <iostream>

namespace garage {
namespace {

QPushButton* button(RootWindow& root, const char* name, const QString& text, const Placement& where,
                    std::function<void()> action)
{
    auto* b = new_button(&root, name, text, name, std::move(action));
    place(root.grid(), b, where);
    return b;
}

} // namespace

RootWindow::RootWindow() : grid_(bare_grid<WeightedGrid>(this)) {}

void RootWindow::closeEvent(QCloseEvent* event)
{
    if (close_request_) {
        event->accept();
        close_request_();
        return;
    }
    QWidget::closeEvent(event);
}

void main_window(RootWindow& root)
{
    root.setWindowTitle(QString(product_title) + " - made by Corvane Workshop Software");

    auto* calendar = new QCalendarWidget(&root);
    calendar->setObjectName("booking_calendar");
    calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    calendar->setSelectedDate(today());
    place(root.grid(), calendar, {2, 0, 3, 4, Sticky::nsew, {10, 10}});

    auto* bookings = new ListView({{"ID", "Booking ID", 100},
                                   {"Name", "Customer Name"},
                                   {"Description", "Job Description"},
                                   {"Contact", "Contact"}},
                                  &root);
    bookings->setObjectName("bookings_list");
    bookings->stretch_every_column();
    place(root.grid(), bookings, {2, 4, 1, 3, Sticky::nsew, {10, 10}});
    bookings->rows().define_tag("oddrow", QColor("#E8E8E8"));
    bookings->rows().define_tag("evenrow", QColor("#DFDFDF"));

    // A click on the day already selected lists it again, as a click on any other day does.
    auto on_date_select = [calendar, bookings] {
        guarded("on_date_select", [&] { fetch_bookings(day_text(calendar->selectedDate()), *bookings); });
    };
    QObject::connect(calendar, &QCalendarWidget::selectionChanged, &root, on_date_select);
    QObject::connect(calendar, &QCalendarWidget::clicked, &root, [calendar, on_date_select](QDate day) {
        if (day == calendar->selectedDate())
            on_date_select();
    });

    button(root, "add_booking_button", "Add Booking", {5, 0, 1, 1, Sticky::ew, {10, 10}},
           [calendar] { add_booking(*calendar); });
    button(root, "edit_booking_button", "Edit Booking", {5, 3, 1, 1, Sticky::ew, {10, 10}},
           [&root, bookings] { edit_booking(&root, *bookings); });
    button(root, "delete_booking_button", "Delete Booking", {5, 4, 1, 1, Sticky::ew, {10, 10}},
           [bookings] { delete_booking(*bookings); });

    const struct
    {
        const char* name;
        const char* text;
        int column;
        void (*open)();
    } tools[] = {
        {"create_invoice_button", "Create Invoice", 0, create_invoice_ui},
        {"customers_button", "Customers", 1, view_customers},
        {"stock_button", "Stock", 3, view_stock_levels},
        {"invoices_button", "Invoices", 4, view_saved_invoices_ui},
        {"settings_button", "Settings", 5, garage_settings_ui},
        {"accounts_button", "Accounts", 6, load_accounts_ui},
    };
    const QFont large("Helvetica", 12, QFont::Bold);
    for (const auto& tool : tools) {
        auto* b =
            button(root, tool.name, tool.text, {6, tool.column, 1, 1, Sticky::none, {20, 20}}, tool.open);
        b->setFont(large);
        size_in_characters(b, 20, 2);
    }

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
        place(root.grid(), banner, {0, 0, 1, 8, Sticky::none, {0, 0}});
    } else {
        std::cout << "Image 'main_logo' not found in image_storage." << std::endl;
    }

    for (int column = 0; column <= 7; ++column)
        root.grid()->setColumnStretch(column, column <= 4 ? 1 : 0);
    for (int row = 0; row <= 6; ++row)
        root.grid()->setRowStretch(row, row <= 1 ? 1 : 0);

    // on_closing: everything else open goes with the process, unasked.
    root.on_close_request([] {
        std::cout.flush();
        QCoreApplication::exit(0);
    });
}

} // namespace garage
