#pragma once

#include "common/abandon.h"

#include <exception>
#include <iostream>
#include <string>

namespace garage {

// Runs one handler. A failure stops it, leaves one line on standard error, and never reaches
// the event loop, so the windows stay as they were and the program keeps running.
template <typename F> void guarded(const char* action, F&& handler) noexcept
{
    try {
        handler();
    } catch (const std::exception& e) {
        std::cerr << action << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << action << " failed: unknown error" << std::endl;
    }
}

} // namespace garage
