#include "common/save_file.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <sys/stat.h>

namespace garage {

std::optional<QString> save_whole_file(const QString& path, const QByteArray& bytes, QIODevice::OpenMode mode)
{
    QSaveFile file(path);
    if (!file.open(mode | QIODevice::WriteOnly))
        return file.errorString();
    // A garage's records are its owner's alone, whatever the mode of the folder or of an earlier file.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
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

bool make_private_folder(const QString& path)
{
    return ::mkdir(QFile::encodeName(path).constData(), 0700) == 0 || QFileInfo(path).isDir();
}

} // namespace garage
