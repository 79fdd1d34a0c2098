#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <memory>

namespace garage {

// The database file of the working directory, as it stands at the moment of opening.
inline constexpr const char* database_file = "invoice_app.db";

// One action's connection to the store: opened when the action starts, closed when it ends on
// every path. A statement that finds the file locked waits up to 5 s before it fails.
class Connection
{
public:
    Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    SQLite::Database& db() { return db_; }
    SQLite::Statement prepare(const char* sql) { return SQLite::Statement(db_, sql); }

private:
    SQLite::Database db_;
};

// The one transaction of a changing action. It takes the write lock when it begins, so the
// action waits for another copy of the program up front rather than half-way; unless commit()
// is reached, everything since the beginning is rolled back.
class Transaction
{
public:
    explicit Transaction(Connection& connection);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    SQLite::Database& db_;
    bool open_ = true;
};

} // namespace garage
