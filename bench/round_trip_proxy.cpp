#include "bench/round_trip_proxy.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace garage::bench {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("round trip proxy: " + what + ": " + std::strerror(errno));
}

void no_delay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// One way of a relayed connection: what came from one end and is not yet written to the other.
struct Way
{
    int from = -1;
    int to = -1;
    std::string pending;
    bool ended = false; // the sender closed its side and everything it sent is passed on
};

// A desk's connection and the proxy's own to the server, the bytes moving both ways.
struct Relayed
{
    Way up;   // desk to server
    Way down; // server to desk
    bool desk_spoke_last = false;

    bool done() const { return up.ended && down.ended; }
};

// Reads what has arrived on the way's sender; false once it has closed or failed.
bool take_in(Way& way)
{
    char buffer[65536];
    const ssize_t got = read(way.from, buffer, sizeof buffer);
    if (got > 0) {
        way.pending.append(buffer, static_cast<std::size_t>(got));
        return true;
    }
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    return false;
}

void pass_on(Way& way)
{
    // A receiver that is gone must not raise SIGPIPE in the benchmark.
    const ssize_t put = send(way.to, way.pending.data(), way.pending.size(), MSG_NOSIGNAL);
    if (put > 0)
        way.pending.erase(0, static_cast<std::size_t>(put));
    else if (put < 0 && errno != EAGAIN && errno != EINTR)
        way.pending.clear(); // the receiver is gone; its own way ends on its next read
}

} // namespace

RoundTripProxy::RoundTripProxy(const std::string& server_address, int server_port)
    : server_address_(server_address), server_port_(server_port)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0)
        fail("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 || listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        fail("listen on the loopback");
    port_ = ntohs(address.sin_port);
    if (pipe2(stop_, O_CLOEXEC) != 0)
        fail("pipe");
    thread_ = std::thread([this] { relay(); });
}

RoundTripProxy::~RoundTripProxy()
{
    const char stop = 0;
    (void)!write(stop_[1], &stop, 1);
    thread_.join();
    close(listener_);
    close(stop_[0]);
    close(stop_[1]);
}

void RoundTripProxy::relay()
{
    std::list<Relayed> connections;
    std::vector<pollfd> watched;
    for (;;) {
        watched.assign({{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}});
        for (const Relayed& c : connections)
            for (const Way* way : {&c.up, &c.down})
                if (!way->ended)
                    watched.push_back({way->pending.empty() ? way->from : way->to,
                                       static_cast<short>(way->pending.empty() ? POLLIN : POLLOUT), 0});
        if (poll(watched.data(), watched.size(), -1) < 0 && errno != EINTR)
            break;
        if (watched[0].revents)
            break;
        if (watched[1].revents & POLLIN) {
            const int desk = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (desk >= 0) {
                // The desk waited for its connection to be taken: one round trip.
                count_.fetch_add(1);
                const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_port = htons(static_cast<std::uint16_t>(server_port_));
                inet_pton(AF_INET, server_address_.c_str(), &address.sin_addr);
                if (server < 0 ||
                    connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                    if (server >= 0)
                        close(server);
                    close(desk);
                } else {
                    fcntl(server, F_SETFL, O_NONBLOCK);
                    no_delay(desk);
                    no_delay(server);
                    Relayed& c = connections.emplace_back();
                    c.up.from = c.down.to = desk;
                    c.up.to = c.down.from = server;
                }
            }
        }
        std::size_t at = 2;
        for (Relayed& c : connections)
            for (Way* way : {&c.up, &c.down}) {
                if (way->ended)
                    continue;
                const short seen = watched[at++].revents;
                if (!seen)
                    continue;
                if (!way->pending.empty()) {
                    pass_on(*way);
                    continue;
                }
                if (!take_in(*way)) {
                    way->ended = true;
                    shutdown(way->to, SHUT_WR);
                    continue;
                }
                if (way->pending.empty())
                    continue;
                if (way == &c.up)
                    c.desk_spoke_last = true;
                else if (c.desk_spoke_last) {
                    // Counted before it is passed on, so the desk cannot see the answer first.
                    c.desk_spoke_last = false;
                    count_.fetch_add(1);
                }
                pass_on(*way);
            }
        for (auto c = connections.begin(); c != connections.end();)
            if (c->done()) {
                close(c->up.from);
                close(c->up.to);
                c = connections.erase(c);
            } else
                ++c;
    }
    for (Relayed& c : connections) {
        close(c.up.from);
        close(c.up.to);
    }
}

} // namespace garage::bench
