#include "store/engine.h"

// Apart from the rest of the interface, so that a program that still links the embedded store's
// older Transaction can use the engines without taking this one in too.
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
