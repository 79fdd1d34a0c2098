#include "invoicing/create_invoice_window.h"

#include <QWidget>

namespace garage {

void create_invoice_ui()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Create Invoice");
    window->show();
}

} // namespace garage
