#include "app/display.h"

#include <cstdlib>
#include <string_view>

namespace garage {
namespace {

std::string_view environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The platforms Qt is asked to try, in its own order: the -platform argument, else
// QT_QPA_PLATFORM, as a list separated by ';', each name optionally followed by ":options".
std::string_view requested_platforms(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-platform" || arg == "--platform")
            return argv[i + 1];
    }
    return environment("QT_QPA_PLATFORM");
}

bool needs_display(std::string_view platform)
{
    const std::string_view name = platform.substr(0, platform.find(':'));
    return name == "xcb" || name.starts_with("wayland");
}

} // namespace

std::string missing_display(int argc, char** argv)
{
    if (!environment("DISPLAY").empty() || !environment("WAYLAND_DISPLAY").empty())
        return {};
    // With no platform named, Qt picks X11 or Wayland; one that needs no display in the list
    // would serve where the others fail.
    std::string_view platforms = requested_platforms(argc, argv);
    while (!platforms.empty()) {
        const std::size_t end = platforms.find(';');
        const std::string_view platform = platforms.substr(0, end);
        if (!platform.empty() && !needs_display(platform))
            return {};
        platforms = end == std::string_view::npos ? std::string_view{} : platforms.substr(end + 1);
    }
    return "Corvane Billing found no display to show its windows on: start it from a desktop session, "
           "or set DISPLAY (X11) or WAYLAND_DISPLAY (Wayland) to one.";
}

} // namespace garage
