#include "customers/customer_window.h"

#include <QWidget>

namespace garage {

void view_customers()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Customer Management");
    window->show();
}

} // namespace garage
