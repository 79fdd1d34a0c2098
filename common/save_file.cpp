#include "common/save_file.h"

#include <QSaveFile>
#include <cerrno>

namespace garage {

std::optional<QString> save_whole_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QSaveFile file(path);
    if (!file.open(mode | QIODevice::WriteOnly))
        return file.errorString();
    // A write that fails when the buffer is flushed does not stop commit() from renaming the
    // short file into place, so the flush is checked first. Qt does not describe a short write;
    // the system's error of the failed call does.
    errno = 0;
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        const QString why = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit())
        return file.errorString();
    return std::nullopt;
}

} // namespace garage
