#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <optional>

namespace garage {

// Replaces the whole content of path with bytes through a temporary file renamed into place, so
// a failure leaves any earlier file whole. Nothing on success, else the system's description of
// the failure.
std::optional<QString> save_whole_file(const QString& path, const QByteArray& bytes,
                                       QIODevice::OpenMode mode = QIODevice::WriteOnly);

} // namespace garage
