#pragma once

#include "common/abandon.h"
#include "common/modal.h"
#include "store/engine.h"
#include "store/failure_box.h"

#include <exception>
#include <iostream>
#include <string>

namespace garage {

// The "Database Error" box of a store failure that ended a handler, where the store shows one.
inline void show_store_failure(const Store& store, const StoreError& e) noexcept
{
    try {
        const QString text = failure_box_text(store, e);
        if (!text.isEmpty())
            modal().error("Database Error", text);
    } catch (...) {
        // No boxes in force: the standard error line stands alone.
    }
}

// How many handlers are running now, their boxes' own event loops included: a list that follows
// other desks' changes waits until none is, so a handler never finds its rows refilled under it.
inline int& running_handlers()
{
    static int running = 0;
    return running;
}

class HandlerRunning
{
public:
    HandlerRunning() { ++running_handlers(); }
    ~HandlerRunning() { --running_handlers(); }
    HandlerRunning(const HandlerRunning&) = delete;
    HandlerRunning& operator=(const HandlerRunning&) = delete;
};

// Runs one handler on store. A failure stops it, leaves one line on standard error, and never reaches
// the event loop, so the windows stay as they were and the program keeps running. A store failure is
// shown in a box as well on a server, and a save or change whose outcome is unknown on either store:
// the person must know that nothing was stored, or look before trying again.
template <typename F> void guarded(const Store& store, const char* action, F&& handler) noexcept
{
    const HandlerRunning running;
    try {
        handler();
    } catch (const StoreError& e) {
        std::cerr << action << " failed: " << e.what() << std::endl;
        show_store_failure(store, e);
    } catch (const std::exception& e) {
        std::cerr << action << " failed: " << e.what() << std::endl;
    } catch (...) {
        std::cerr << action << " failed: unknown error" << std::endl;
    }
}

} // namespace garage
