#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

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

} // namespace garage
