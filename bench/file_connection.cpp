#include "bench/file_connection.h"

namespace garage {

FileConnection::FileConnection()
    : db_(database_file, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, lock_wait_ms)
{
}

FileTransaction::FileTransaction(FileConnection& connection) : db_(connection.db())
{
    db_.exec("BEGIN IMMEDIATE");
}

FileTransaction::~FileTransaction()
{
    if (!open_)
        return;
    try {
        db_.exec("ROLLBACK");
    } catch (...) {
        // The connection is closed next, which discards the changes all the same.
    }
}

void FileTransaction::commit()
{
    db_.exec("COMMIT");
    open_ = false;
}

} // namespace garage
