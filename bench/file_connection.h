#pragma once

#include <QString>
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>

#include "store/engine.h"

namespace garage {

// The bare work of a benchmark on the embedded file, straight through SQLiteCpp, opened as every
// action of the program opens it (with the 5 s lock wait).
class FileConnection
{
public:
    FileConnection();
    FileConnection(const FileConnection&) = delete;
    FileConnection& operator=(const FileConnection&) = delete;

    SQLite::Database& db() { return db_; }
    SQLite::Statement prepare(const char* sql) { return SQLite::Statement(db_, sql); }

private:
    SQLite::Database db_;
};

// A text column of the current row, as UTF-8 text, NUL characters and all.
inline QString text_at(SQLite::Statement& row, int column)
{
    const auto cell = row.getColumn(column);
    return QString::fromUtf8(static_cast<const char*>(cell.getBlob()), cell.getBytes());
}

// A write transaction on it, taken up front as the program takes it; rolled back unless committed.
class FileTransaction
{
public:
    explicit FileTransaction(FileConnection& connection);
    FileTransaction(const FileTransaction&) = delete;
    FileTransaction& operator=(const FileTransaction&) = delete;
    ~FileTransaction();
    void commit();

private:
    SQLite::Database& db_;
    bool open_ = true;
};

} // namespace garage
