#pragma once

#include <QString>

namespace garage {

// The folder the installed program reads its images from, relative to its own bin/ folder.
inline constexpr const char* installed_resource_folder = "../share/corvane-billing";

// The absolute path of a read-only asset: under the installed resource folder when the program
// runs from its installation, otherwise under the current working directory.
QString resource_path(const QString& relative);

} // namespace garage
