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

ReadTransaction::ReadTransaction(Session& session) : session_(session)
{
    session_.execute(session_.texts().begin_read);
}

ReadTransaction::~ReadTransaction()
{
    try {
        session_.execute("COMMIT");
    } catch (...) {
        // Nothing was changed: a session that cannot end its reads is closed, not kept.
    }
}

} // namespace garage
