#pragma once

#include "store/connection.h"

#include <QByteArray>
#include <QString>
#include <SQLiteCpp/Exception.h>
#include <memory>
#include <sqlite3.h>

namespace garage {

// Steps a fixed statement on the action's connection and hands each row to on_row, for the
// reads that take whole tables: each cell is then taken through one value lookup. The
// connection is used by this thread alone. The text, when given, is bound as the statement's one parameter.
template <typename OnRow>
void for_each_row(Connection& connection, const char* sql, const QString* parameter, OnRow on_row)
{
    sqlite3* db = connection.db().getHandle();
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr); rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (parameter) {
        const QByteArray utf8 = parameter->toUtf8();
        if (const int rc =
                sqlite3_bind_text(raw, 1, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
            rc != SQLITE_OK)
            throw SQLite::Exception(db, rc);
    }
    int rc;
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        on_row(raw);
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db, rc);
}

} // namespace garage

namespace garage {

// The same on a connection of its own.
template <typename OnRow> void for_each_row(const char* sql, const QString* parameter, OnRow on_row)
{
    Connection connection;
    for_each_row(connection, sql, parameter, on_row);
}

} // namespace garage
