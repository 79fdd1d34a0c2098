#pragma once

#include <exception>
#include <iostream>
#include <stdexcept>
#include <string>

namespace garage {

// Thrown where a handler meets input it cannot act on (a text that yields no number, a row that
// is gone): the handler stops, and guarded() reports it.
class Abandon : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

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
