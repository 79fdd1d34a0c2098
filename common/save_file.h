#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace garage {

// Replaces the whole content of path with bytes through a temporary file renamed into place, so
// a failure leaves any earlier file whole. The file is readable and writable by its owner alone.
// Nothing on success, else the system's description of the failure.
std::optional<QString> save_whole_file(const QString& path, const QByteArray& bytes,
                                       QIODevice::OpenMode mode = QIODevice::WriteOnly);

// Makes the folder at path, which only its owner may open, unless a folder is there already; false
// when there is none.
bool make_private_folder(const QString& path);

} // namespace garage
