#include "app/image_storage.h"

#include "app/lanczos.h"

#include <QGuiApplication>
#include <QImageReader>
#include <iostream>

namespace garage {
namespace {

// The banner at 1400 x 200 points. On a screen with more device pixels to a point it is drawn from
// the larger source beside the file (name@2x.png), when there is one, at as many more pixels, so it
// stays sharp at the same size.
QPixmap display_image(const QImage& picture, const char* path)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    if (ratio <= 1.0)
        return QPixmap::fromImage(lanczos_scaled(picture, 1400, 200));
    QString larger = resource_path(path);
    larger.insert(larger.lastIndexOf('.'), "@2x");
    const QImage source = QImageReader(larger).read();
    QImage scaled =
        lanczos_scaled(source.isNull() ? picture : source, qRound(1400 * ratio), qRound(200 * ratio));
    scaled.setDevicePixelRatio(ratio);
    return QPixmap::fromImage(scaled);
}

} // namespace

std::map<QString, QPixmap>& image_storage()
{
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
        image_storage()[entry.key] = display_image(picture, entry.path);
        std::cout << "Loaded image '" << entry.key << "' from '" << entry.path
                  << "' and stored in image_storage." << std::endl;
    }

    std::cout << "Current contents of image_storage: {";
    const char* separator = "";
    for (const auto& [key, pixmap] : image_storage()) {
        const QSize size = pixmap.deviceIndependentSize().toSize();
        std::cout << separator << "'" << key.toStdString() << "': <image " << size.width() << "x"
                  << size.height() << ">";
        separator = ", ";
    }
    std::cout << "}" << std::endl;
}

} // namespace garage
