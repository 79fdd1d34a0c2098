#pragma once

#include <string>

namespace garage {

// The line to print when the program is to show its windows on a display and none is there
// (Qt would abort the process), or an empty text. Platforms that need no display, such as
// offscreen, always pass. Reads Qt's own -platform argument and environment.
std::string missing_display(int argc, char** argv);

} // namespace garage
