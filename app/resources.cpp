/*
 * Holds the shared images and fills them at startup. load_images decodes each listed file, scales
 * it and stores it under its key, where the main window's banner later looks it up; a failed file
 * is reported and leaves no new entry.
 */
#include "app/resources.h"

#include "app/lanczos.h"

#include <QImageReader>
#include <iostream>

namespace garage {

std::map<QString, QPixmap>& image_storage()
{
    // The map lives until the process exits, longer than the QApplication in run_program.
    // main_application therefore empties it before returning, as a QPixmap must not outlive the
    // application.
    static std::map<QString, QPixmap> images;
    return images;
}

void load_images(QWidget*)
{
    const struct
    {
        const char* key;
        const char* path;
    } images[] = {{"main_logo", "images/Zelk1.png"}};

    for (const auto& entry : images) {
        // A file that is there but does not decode is treated like a missing one.
        QImageReader reader(resource_path(entry.path));
        const QImage picture = reader.read();
        if (picture.isNull()) {
            std::cout << "Failed to load the image from " << entry.path << ". Check if the file exists."
                      << std::endl;
            continue;
        }
        image_storage()[entry.key] = QPixmap::fromImage(lanczos_scaled(picture, 1400, 200));
        std::cout << "Loaded image '" << entry.key << "' from '" << entry.path
                  << "' and stored in image_storage." << std::endl;
    }

    std::cout << "Current contents of image_storage: {";
    const char* separator = "";
    for (const auto& [key, pixmap] : image_storage()) {
        std::cout << separator << "'" << key.toStdString() << "': <image " << pixmap.width() << "x"
                  << pixmap.height() << ">";
        separator = ", ";
    }
    std::cout << "}" << std::endl;
}

} // namespace garage
