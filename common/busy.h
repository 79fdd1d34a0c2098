#pragma once

#include "common/guard.h"

namespace garage {

// The busy cursor from its making to its end, on every way out, failures included. The work it
// covers runs on the one thread without serving events, so no other handler runs meanwhile and
// what the user does waits until the work has ended.
class BusyCursor
{
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

// guarded() for a handler whose work can take more than a moment (a large store, a document, a
// save that waits for another program to let go of the store): the busy cursor shows before the
// handler starts and goes when it ends or fails.
template <typename F> void busy_guarded(const Store& store, const char* action, F&& handler) noexcept
{
    guarded(store, action, [&] {
        const BusyCursor busy;
        handler();
    });
}

} // namespace garage
