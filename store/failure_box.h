#pragma once

#include "store/engine.h"
#include "store/store_choice.h"

#include <QString>

namespace garage {

// What the "Database Error" box says when a failure of store ends a handler: a desk started from the
// menu has no terminal, so on a server the person is told what happened and whether to try again.
// Empty on the embedded file, whose failures leave the standard error line alone. A change whose
// COMMIT lost its answer is told on either store.
QString failure_box_text(const Store& store, const StoreError& e);

} // namespace garage
