#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace garage {

// Points fontconfig at one of the build's known font sets before Qt starts, so that every size a
// window takes is the same on every machine. GARAGE_FONT_SET picks the set ("standard" unless
// given); a set that was not built stops the program rather than fall back to the machine's fonts.
inline std::string pin_fonts()
{
    const char* chosen = std::getenv("GARAGE_FONT_SET");
    const std::string set = chosen && *chosen ? chosen : "standard";
    const std::string file = std::string(GARAGE_FONT_SETS_DIR) + "/" + set + "/fonts.conf";
    struct stat info
    {
    };
    if (stat(file.c_str(), &info) != 0) {
        std::fprintf(stderr, "font set '%s' was not built (%s); install its fonts and configure again\n",
                     set.c_str(), file.c_str());
        std::exit(2);
    }
    setenv("FONTCONFIG_FILE", file.c_str(), 1);
    return set;
}

// Writes the settings of one offscreen screen, of that size in pixels and that pixel ratio, for
// Qt's offscreen platform ("offscreen:configfile=PATH").
inline bool write_offscreen_screen(const std::string& path, int width, int height, double ratio = 1.0)
{
    std::ofstream out(path, std::ios::trunc);
    out << R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": )" << width << R"(, "height": )"
        << height << R"(, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": )" << ratio << "}]}";
    return static_cast<bool>(out.flush());
}

// An offscreen screen as large as a desktop monitor, so that every window opens at its natural
// size as it does on a garage's desk, unless the platform was already chosen. Returns the
// settings file to remove at the end, or "" when none was written.
inline std::string pin_desk_screen()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    if (chosen && *chosen)
        return {};
    const std::string path = "/tmp/garage-screen-" + std::to_string(getpid()) + ".json";
    if (!write_offscreen_screen(path, 2560, 1600))
        return {};
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + path).c_str(), 1);
    return path;
}

} // namespace garage
