#include "store/engine.h"

namespace garage {

Transaction::Transaction(Session& session) : session_(session)
{
    session_.begin();
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        session_.rollback();
    } catch (...) {
        // The session is closed next, which discards the changes all the same.
    }
}

void Transaction::commit()
{
    session_.commit();
    open_ = false;
}

} // namespace garage
