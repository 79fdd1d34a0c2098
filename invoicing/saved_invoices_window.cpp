#include "invoicing/saved_invoices_window.h"

#include <QWidget>

namespace garage {

void view_saved_invoices_ui()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Saved Invoices");
    window->show();
}

} // namespace garage
