#pragma once

#include "common/modal.h"

namespace garage {

// Qt's message boxes and the whole-number prompt, owned by the window the user works in; the
// program puts them in force at start.
Modal& qt_boxes();

} // namespace garage
