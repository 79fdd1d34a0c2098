#pragma once

#include "common/resources.h"

#include <QPixmap>
#include <QString>
#include <map>

class QWidget;

namespace garage {

// The process-wide display images; one key, "main_logo", once the banner has loaded.
std::map<QString, QPixmap>& image_storage();

// Loads and scales the banner into image_storage, reporting each image on standard output.
void load_images(QWidget* root);

} // namespace garage
