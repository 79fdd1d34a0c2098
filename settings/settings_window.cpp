#include "settings/settings_window.h"

#include <QWidget>

namespace garage {

void garage_settings_ui()
{
    auto* window = new QWidget;
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle("Settings");
    window->show();
}

} // namespace garage
