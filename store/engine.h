#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The store interface every feature store talks to, with its two engines behind it.
namespace garage {

// The embedded database file of the working directory, as it stands at the moment of opening.
inline constexpr const char* database_file = "invoice_app.db";

// A statement that finds a row or table locked by another desk waits this long for the lock, then
// fails; a statement that merely runs long is never cut off.
inline constexpr int lock_wait_ms = 5000;

// What went wrong, where a caller or a test needs to tell it apart; the message says the rest.
enum class StoreFailure {
    other,
    lock_wait,       // another desk held a lock for longer than the lock wait
    connection_lost, // the server went away; the next session connects again
    refused,         // a value or a database the engine cannot take, refused before anything is sent
    outcome_unknown, // COMMIT was sent and its answer never came: the change may or may not be stored
    not_permitted,   // the desk's role lacks the right to read or change a table
};

// The right that a not_permitted failure found missing.
struct MissingRight
{
    std::string role;
    std::string table;
    bool change = false; // a change of the table's rows rather than a read of them
};

// What a person is told when a change's COMMIT lost its answer and nobody can tell from the rows
// whether it was stored.
inline constexpr const char* change_may_be_stored =
    "The change may have been stored: look again before repeating "
    "it.";

// Every failure of either engine. A handler that meets one stops under the failure convention;
// the transaction it had open is rolled back, so nothing is half stored.
class StoreError : public std::runtime_error
{
public:
    StoreError(StoreFailure failure, const std::string& message)
        : std::runtime_error(message), failure_(failure)
    {
    }
    StoreError(MissingRight right, const std::string& message)
        : std::runtime_error(message), failure_(StoreFailure::not_permitted), right_(std::move(right))
    {
    }
    StoreFailure failure() const { return failure_; }
    const MissingRight& missing_right() const { return right_; }

private:
    StoreFailure failure_;
    MissingRight right_;
};

// How a stored cell was typed, for the list cells that show a hand-edited number column as text.
enum class CellType { whole, real, text, null };

// One cell of the current row, taken through one lookup: its type and the value of that type (the
// text, valid as long as utf8() would be, for a text cell).
struct Cell
{
    CellType type = CellType::null;
    std::int64_t whole = 0;
    double real = 0;
    std::string_view utf8;
};

// One prepared statement with bound parameters. Parameters are written ?1, ?2, ... (or ?) in the
// statement text on both engines and are bound by that index. Bindings stay until rebound, so a
// statement is run again after reset() with only the values that change.
class Statement
{
public:
    virtual ~Statement() = default;

    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, double value) = 0;
    virtual void bind(int index, std::string_view utf8) = 0;
    virtual void bind_null(int index) = 0;
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, const char* utf8) { bind(index, std::string_view(utf8)); }
    void bind(int index, const QString& text)
    {
        const QByteArray utf8 = text.toUtf8();
        bind(index, std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    }

    // Runs the statement on its first call and moves to the next row on every call; false once
    // there is no further row (at once for a statement that returns none).
    virtual bool step() = 0;
    // Ready to run again, keeping the bindings.
    virtual void reset() = 0;
    // Runs a statement that returns no rows (or whose rows do not matter) to its end.
    void run()
    {
        while (step()) {
        }
    }
    // Names the one row, by identifier, that the last run inserted or deleted, for the announcement
    // its transaction's commit makes to the other desks; without it they read the table again.
    virtual void names_row(std::int64_t id) { (void)id; }
    // Rows inserted, changed or deleted by the last run.
    virtual std::int64_t changes() const = 0;

    // The cells of the current row, counted from 0.
    virtual bool is_null(int column) const = 0;
    virtual CellType type(int column) const = 0;
    virtual std::int64_t whole(int column) const = 0;
    virtual double real(int column) const = 0;
    // The cell's text as UTF-8, valid until the next step, reset or the statement's end: the list
    // reads copy it straight into their cells.
    virtual std::string_view utf8(int column) const = 0;
    // The cell as it is stored, for the list reads that take a whole store cell by cell.
    virtual Cell cell(int column) const = 0;
    QString text(int column) const
    {
        const std::string_view bytes = utf8(column);
        return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    }
};

// The statement texts that differ between the engines, each named for what it does; every other
// statement reads the same on both.
struct SqlTexts
{
    // Column types of a table definition, written into it as {issued_id}, {assigned_id}, {whole}
    // and {real} (TEXT reads the same on both). An issued identifier is never issued again and
    // only increases; an assigned one is the table's own, given by the statement that inserts.
    const char* issued_id;
    const char* assigned_id;
    const char* whole;
    const char* real;
    // Appended to the columns of a table definition for a reference of {column} to the id of
    // {table}, which is declared but never enforced: deleting a customer or product that invoices
    // name goes through.
    const char* declared_reference;
    // One row when a table of the name ?1 exists, the name compared without regard to the case of
    // ASCII letters, as the embedded store compares the names of tables.
    const char* table_exists;
    // The search rule of the embedded store's LIKE over {text} and {pattern}: % and _ are
    // wildcards, ASCII letters match without regard to case, every other character exactly, and
    // there is no escape character.
    const char* like;
    // Appended to a read that lists rows in the order the embedded store returns them by itself,
    // {key} the key of that order: nothing on the embedded store, an ORDER BY on a server.
    const char* stored_order;
    // Appended to a text in an ORDER BY, so that texts sort byte by byte as on the embedded store
    // rather than by the server's language rules.
    const char* text_order;
    // Appended to a SELECT whose rows the transaction goes on to change, so that another desk
    // waits for them: a write transaction of the embedded store already holds the whole file.
    const char* lock_rows;
    // The value an insert gives the assigned identifier of {table}: one more than the highest
    // stored, 1 for an empty table.
    const char* next_assigned_id;
    // The identifier that the transaction's last insert into {table} was issued, for the rows that
    // go with it in the same round trip: the highest on the embedded store, whose write transaction
    // holds the whole file; the table's own sequence on a server, where other desks insert at once.
    const char* last_issued_id;
    // Run first in a transaction that adds to {table} by its highest identifier, so that two desks
    // adding at once take one number after the other while reads go on; nothing on the embedded
    // store, whose write transaction holds the whole file.
    const char* lock_table;
    // Begins a transaction that only reads, whose reads all see the store as it stood at its first
    // read; it ends with COMMIT.
    const char* begin_read;
    // Run first in the transaction that creates the missing tables, so that desks starting at the
    // same moment on an empty store create them one after the other; nothing on the embedded
    // store, whose write transaction holds the whole file.
    const char* lock_tables_creation;
    // The columns of each table whose name, compared as table_exists compares it, is one of the
    // comma-separated names ?1, in the order of its columns: its name, the column's name, type,
    // 1 when it allows no NULL, its identity ("d" by default, "a" always, "" none), 1 when an
    // insert without it still gives it a value, 1 when it alone is the primary key. Empty on the
    // embedded store, whose existing tables are taken as they are.
    const char* table_layout;
    // For each table whose name is one of the comma-separated names ?1: its name, the role the
    // session logged in as, then 1 for each right the role holds on it: read, insert, update and
    // delete its rows. Empty on the embedded store, whose file gives every right to whoever may open it.
    const char* table_rights;
    // Whether a list that joins every row of one table to the row of another it names is read
    // quicker as one read of each table, joined by identifier in memory: the embedded store joins
    // by one seek into the other table a row, a server plans its own join.
    bool joins_in_memory;
    // Whether a change of many rows goes quicker as one short statement run again for each row,
    // each product's stock checked by the statement that draws it down: the embedded store's write
    // transaction holds the whole file from its beginning, so no lock need be taken in order, and
    // with no round trip to save it compiles a statement of many rows slower than it runs a short
    // one again. A server saves a round trip a statement and locks the rows in one order first.
    bool changes_row_by_row;

    std::string table(std::string_view definition) const;
    std::string reference(std::string_view column, std::string_view table) const;
    std::string matches(std::string_view text, std::string_view pattern) const;
    std::string in_stored_order(std::string_view key) const;
    std::string next_id_of(std::string_view table) const;
    std::string lock_of(std::string_view table) const;
    std::string last_id_of(std::string_view table) const;
};

extern const SqlTexts sqlite_texts;
extern const SqlTexts postgres_texts;

// One action's connection to the store, closed when the action ends on every path. Its statements
// end before it does.
class Session
{
public:
    virtual ~Session() = default;

    virtual std::unique_ptr<Statement> prepare(std::string_view sql) = 0;
    // Runs a statement without parameters or rows, such as a table creation.
    virtual void execute(std::string_view sql) = 0;
    virtual const SqlTexts& texts() const = 0;
    // A new session on the same store, to find out what became of a transaction whose COMMIT lost
    // its answer: by the time it is returned, that transaction has ended one way or the other.
    virtual std::unique_ptr<Session> open_again() = 0;
    // Sends the statements, bound, to be run one after the other in that order, in one round trip
    // to a server; each is then read through step() as usual, in the same order. The embedded
    // store, which has no round trips to save, runs each at its first step instead.
    virtual void send_together(const std::vector<Statement*>& statements) { (void)statements; }

private:
    friend class Transaction;
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
};

// The one transaction of a changing action. Unless commit() is reached, everything since the
// beginning is rolled back when it ends.
class Transaction
{
public:
    explicit Transaction(Session& session);
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction();
    void commit();

private:
    Session& session_;
    bool open_ = true;
};

// The one transaction of an action that only reads, whose reads all see the store as it stood at
// the first of them; it ends with the action.
class ReadTransaction
{
public:
    explicit ReadTransaction(Session& session);
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;
    ~ReadTransaction();

private:
    Session& session_;
};

} // namespace garage
