#include "stock/stock_window.h"

#include <QWidget>

namespace garage {

void view_stock_levels()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Stock Levels");
    window->show();
}

} // namespace garage
