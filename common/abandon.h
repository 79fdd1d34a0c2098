#pragma once

#include <stdexcept>

namespace garage {

// Thrown where a handler meets input it cannot act on (a text that yields no number, a row that
// is gone): the handler stops, and guarded() reports it. The rules throw it without knowing of
// windows or of the handler guard.
class Abandon : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

} // namespace garage
