#pragma once

#include "common/abandon.h"
#include "common/modal.h"
#include "store/engine.h"

#include <exception>
#include <iostream>
#include <string>

namespace garage {

// The "Database Error" box of a change whose COMMIT lost its answer.
inline void show_unknown_outcome(const StoreError& e) noexcept
{
    try {
        modal().error("Database Error", QString::fromUtf8(e.what()));
    } catch (...) {
        // No boxes in force: the standard error line stands alone.
    }
}

// Runs one handler. A failure stops it, leaves one line on standard error, and never reaches
// the event loop, so the windows stay as they were and the program keeps running. A save or change
// whose outcome is unknown is shown in a box as well: the person must look before trying again.
template <typename F> void guarded(const char* action, F&& handler) noexcept
{
    try {
        handler();
    } catch (const StoreError& e) {
        std::cerr << action << " failed: " << e.what() << std::endl;
        if (e.failure() == StoreFailure::outcome_unknown)
            show_unknown_outcome(e);
    } catch (const std::exception& e) {
        std::cerr << action << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << action << " failed: unknown error" << std::endl;
    }
}

} // namespace garage
