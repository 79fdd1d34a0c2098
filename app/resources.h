#pragma once

#include <QPixmap>
#include <QString>
#include <map>

class QWidget;

namespace garage {

// The folder the installed program reads its images from, relative to its own bin/ folder.
inline constexpr const char* installed_resource_folder = "../share/corvane-billing";

// The absolute path of a read-only asset: under the installed resource folder when the program
// runs from its installation, otherwise under the current working directory.
QString resource_path(const QString& relative);

// The process-wide display images; one key, "main_logo", once the banner has loaded.
std::map<QString, QPixmap>& image_storage();

// Loads and scales the banner into image_storage, reporting each image on standard output.
void load_images(QWidget* root);

} // namespace garage
