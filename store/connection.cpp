#include "store/connection.h"

namespace garage {

Connection::Connection() : db_(database_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000) {}

Transaction::Transaction(Connection& connection) : db_(connection.db())
{
    db_.exec("BEGIN IMMEDIATE");
}

Transaction::~Transaction()
{
    if (!open_)
        return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // The connection is closed next, which discards the changes all the same.
    }
}

void Transaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace garage
