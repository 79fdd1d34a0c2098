#pragma once

class QWidget;

namespace garage {

class Store;

// Opens a new Customer Management window with every customer listed.
void view_customers(const Store& store);
// The same, handing back the window that was opened.
QWidget* open_customer_window(const Store& store);

} // namespace garage
