#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

struct pg_conn;

namespace garage {

// A connection of a desk that only listens for the changes other desks commit on the server. It
// sends nothing once it listens, so the desk's actions never wait for it, and it needs no right
// beyond connecting.
class ChangeListener
{
public:
    // own tells the desk's own server processes, whose announcements are not another desk's.
    ChangeListener(std::string uri, std::function<bool(int backend)> own);
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;
    ~ChangeListener();

    // A connection that listens, not yet taken by a listener; closed when dropped.
    using Opened = std::unique_ptr<pg_conn, void (*)(pg_conn*)>;
    // Opens a connection to uri and listens on it, touching no listener, so that the wait for the
    // server may run on a thread of its own; throws StoreError when the server cannot be reached.
    static Opened open(const std::string& uri);
    // Listens on what open() gave, in place of any connection it had.
    void adopt(Opened conn);
    // Opens the connection and listens on it; throws StoreError when the server cannot be reached.
    void listen() { adopt(open(uri_)); }
    const std::string& uri() const { return uri_; }
    bool listening() const { return conn_ != nullptr; }
    // The socket to watch for announcements, or -1 when not listening.
    int socket() const;
    // The server process of the listening connection, or 0.
    int backend() const;
    // Takes in what has arrived: how many changes other desks announced, each one's payload handed
    // to seen when given. A connection found lost is closed, and listening() says so.
    int take(const std::function<void(std::string_view payload)>& seen = {});
    // Stops listening.
    void close();

private:
    std::string uri_;
    std::function<bool(int)> own_;
    pg_conn* conn_ = nullptr;
};

} // namespace garage
