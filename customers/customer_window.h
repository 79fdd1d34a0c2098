#pragma once

class QWidget;

namespace garage {

// Opens a new Customer Management window with every customer listed.
void view_customers();
// The same, handing back the window that was opened.
QWidget* open_customer_window();

} // namespace garage
