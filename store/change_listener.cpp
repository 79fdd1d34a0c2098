/*
 * Holds a PostgreSQL connection subscribed to one notification channel and reports what arrives on
 * it. open() builds a subscribed connection without touching a listener, adopt() puts it in place
 * of the current one, and take() drains the waiting notifications when the caller asks. A null
 * conn_ is the one sign of not listening, and take() brings it about itself when the connection is
 * lost.
 */
#include "store/change_listener.h"

#include "store/engine.h"
#include "store/password_mask.h"
#include "store/postgres_engine.h"

#include <libpq-fe.h>

namespace garage {

ChangeListener::ChangeListener(std::string uri, std::function<bool(int)> own)
    : uri_(std::move(uri)), own_(std::move(own))
{
}

ChangeListener::~ChangeListener()
{
    close();
}

void ChangeListener::close()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

ChangeListener::Opened ChangeListener::open(const std::string& uri)
{
    Opened conn(connect_with_parameters(uri), PQfinish);
    const std::string listen = "LISTEN " + std::string(change_channel);
    PGresult* answer = PQstatus(conn.get()) == CONNECTION_OK ? PQexec(conn.get(), listen.c_str()) : nullptr;
    const bool ok = answer && PQresultStatus(answer) == PGRES_COMMAND_OK;
    // PQclear accepts null, so a connection that never came up needs no branch here.
    PQclear(answer);
    if (!ok)
        throw StoreError(StoreFailure::connection_lost,
                         "could not listen for other desks' changes on " + address_name(uri) + ": " +
                             without_passwords(PQerrorMessage(conn.get()), uri));
    PQsetnonblocking(conn.get(), 1);
    return conn;
}

void ChangeListener::adopt(Opened conn)
{
    close();
    conn_ = conn.release();
}

int ChangeListener::socket() const
{
    return conn_ ? PQsocket(conn_) : -1;
}

int ChangeListener::backend() const
{
    return conn_ ? PQbackendPID(conn_) : 0;
}

int ChangeListener::take(const std::function<void(std::string_view)>& seen)
{
    if (!conn_)
        return 0;
    int foreign = 0;
    const bool read = PQconsumeInput(conn_) == 1;
    // Runs even after a failed read, so notices that had already arrived are counted before the
    // connection is closed.
    while (PGnotify* notice = PQnotifies(conn_)) {
        if (!own_(notice->be_pid)) {
            ++foreign;
            if (seen)
                seen(notice->extra);
        }
        PQfreemem(notice);
    }
    if (!read || PQstatus(conn_) != CONNECTION_OK)
        close();
    return foreign;
}

} // namespace garage
