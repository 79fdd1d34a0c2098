#include "accounts/accounts_window.h"

#include <QWidget>

namespace garage {

void load_accounts_ui()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Load Accounts");
    window->show();
}

} // namespace garage
