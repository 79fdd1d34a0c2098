/*
 * Passes PostgreSQL traffic between a Unix socket of its own and the test server's, and breaks a
 * connection at its COMMIT when told to. The acceptor thread pairs an arriving desk with a new
 * server connection and starts a relay thread for the two. The relay copies the server's bytes as
 * they come, but cuts the desk's bytes into protocol messages to recognise a COMMIT. Tests steer
 * the threads through atomics and through held_, which hold_lock_ guards. On destruction one byte
 * in the wake pipe ends their polls.
 */
#include "support/fault_proxy.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <string_view>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace garage::testing {
namespace {

// The port in the socket's name; the test server keeps PostgreSQL's default.
constexpr const char* socket_name = "/.s.PGSQL.5432";

// Requests a desk sends before its start-up message, each answered by the server with one byte.
constexpr std::uint32_t ssl_request = 80877103;
constexpr std::uint32_t gss_request = 80877104;

// The protocol sends its numbers high byte first: bytes 0, 0, 1, 2 give 258. The caller must have
// four bytes from at onwards. The cast to unsigned char keeps a byte above 127 from setting all
// the higher bits.
std::uint32_t big_endian_at(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

sockaddr_un address_of(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The copy below takes the ending NUL too, so a path of exactly the array's size is already
    // too long.
    if (path.size() >= sizeof(address.sun_path))
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

// send may take only part of the bytes, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a closed peer into an error here, where SIGPIPE would end the whole test
// program.
bool write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A simple-query message whose last statement is COMMIT (as libpq sends it for PQexec), whether
// alone or after the announcement of the transaction's change.
bool is_commit(const std::string& message)
{
    if (message.empty() || message[0] != 'Q')
        return false;
    // Skips the type byte and the four length bytes; the SQL text follows, ended by a NUL.
    std::string_view text(message.data() + 5, message.size() - 5);
    text = text.substr(0, text.find('\0'));
    // The closing semicolons go before the last one is looked for, which would otherwise leave an
    // empty statement. "NOTIFY a; commit;" becomes "NOTIFY a; commit", then " commit", then
    // "commit", which matches in any case of letters.
    while (!text.empty() && (std::isspace(static_cast<unsigned char>(text.back())) || text.back() == ';'))
        text.remove_suffix(1);
    if (const std::size_t end = text.rfind(';'); end != std::string_view::npos)
        text.remove_prefix(end + 1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    return text.size() == 6 && std::equal(text.begin(), text.end(), "COMMIT", [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

} // namespace

FaultProxy::FaultProxy(const std::string& server_folder) : server_socket_(server_folder + socket_name)
{
    // mkdtemp writes the folder's real name over the X's, so this must be an array that can be
    // changed.
    char folder[] = "/tmp/garage-link-XXXXXX";
    if (!mkdtemp(folder))
        throw std::runtime_error("cannot make the link's folder");
    folder_ = folder;
    const sockaddr_un address = address_of(folder_ + socket_name);
    listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0 ||
        ::bind(listener_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener_, 64) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot listen on the link's socket");
    // Started last, because accept_loop uses the listener and the wake pipe at once.
    acceptor_ = std::thread([this] { accept_loop(); });
}

FaultProxy::~FaultProxy()
{
    {
        // Set under the lock, so that a held relay cannot test stopping_, miss the notification
        // and then sleep for good.
        const std::lock_guard lock(hold_lock_);
        stopping_ = true;
    }
    released_.notify_all();
    // The byte is never read, so the pipe stays readable and wakes the acceptor and every relay,
    // not just the first to look.
    [[maybe_unused]] const ssize_t woken = ::write(wake_[1], "x", 1);
    // The acceptor is joined first: after that no relay can be added to the list being joined
    // below.
    acceptor_.join();
    {
        const std::lock_guard lock(relays_lock_);
        for (std::thread& relay : relays_)
            relay.join();
    }
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
    ::unlink((folder_ + socket_name).c_str());
    ::rmdir(folder_.c_str());
}

std::string FaultProxy::uri(const std::string& database) const
{
    // libpq takes a host that begins with a slash as the folder of the socket and adds the default
    // port's file name itself, which is why the socket carries that name.
    return "postgresql:///" + database + "?host=" + folder_ + "&user=garage_test";
}

void FaultProxy::cut_next_commit(Cut how, bool then_unreachable)
{
    // armed_ is set last: a relay that finds it set already sees the kind of cut and what is to
    // follow it.
    how_ = how;
    unreachable_after_cut_ = then_unreachable;
    armed_ = true;
}

void FaultProxy::reachable()
{
    // Clears the order for a later cut as well, so a cut still armed breaks its own connection but
    // turns nobody away afterwards.
    unreachable_ = false;
    unreachable_after_cut_ = false;
}

void FaultProxy::hold()
{
    const std::lock_guard lock(hold_lock_);
    held_ = true;
}

void FaultProxy::release()
{
    {
        const std::lock_guard lock(hold_lock_);
        held_ = false;
    }
    released_.notify_all();
}

void FaultProxy::accept_loop()
{
    while (!stopping_) {
        pollfd waits[] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        // After a wake the loop goes back to its condition, where stopping_, set before the byte
        // was written, ends it.
        if (::poll(waits, 2, -1) < 0 || waits[1].revents)
            continue;
        const int desk = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (desk < 0)
            continue;
        // Turned away as a server that is not there: the desk's connection ends before it starts.
        if (unreachable_) {
            ::close(desk);
            continue;
        }
        const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_un address = address_of(server_socket_);
        if (server < 0 ||
            ::connect(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(desk);
            if (server >= 0)
                ::close(server);
            continue;
        }
        // Counted only once the server has been reached, so a desk turned away shows in neither
        // count. The open count rises before the relay starts, as the relay lowers it at its end.
        ++connections_;
        ++open_connections_;
        const std::lock_guard lock(relays_lock_);
        relays_.emplace_back([this, desk, server] { relay(desk, server); });
    }
}

void FaultProxy::relay(int desk, int server)
{
    {
        std::unique_lock lock(hold_lock_);
        // The desk's connection is already accepted here but nothing is read from it, so its
        // start-up message gets no answer. Relays past this point are not touched by a later
        // hold().
        released_.wait(lock, [this] { return !held_ || stopping_; });
    }
    std::string from_desk;
    bool started = false; // past the start-up message, where every message has a type byte
    bool answered = true; // the server has answered since the desk last sent
    char buffer[16384];
    bool open = true;
    while (open && !stopping_) {
        pollfd waits[] = {{desk, POLLIN, 0}, {server, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(waits, 3, -1) < 0 || waits[2].revents)
            break;
        if (waits[1].revents) {
            const ssize_t n = ::recv(server, buffer, sizeof(buffer), 0);
            open = n > 0 && write_all(desk, {buffer, static_cast<std::size_t>(n)});
            if (open)
                bytes_to_desks_ += n;
            answered = true;
        }
        if (!open || !waits[0].revents)
            continue;
        const ssize_t n = ::recv(desk, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        from_desk.append(buffer, static_cast<std::size_t>(n));
        // Whole messages only, so that a COMMIT is seen before any of it is passed on.
        while (open) {
            // The start-up message has just a four-byte length, later ones a type byte before it.
            // The length counts itself but not the type byte: a message of type S with length 4
            // takes 5 bytes.
            const std::size_t head = started ? 5 : 4;
            if (from_desk.size() < head)
                break;
            const std::size_t length = (started ? 1 : 0) + big_endian_at(from_desk, started ? 1 : 0);
            if (from_desk.size() < length)
                break;
            const std::string message = from_desk.substr(0, length);
            from_desk.erase(0, length);
            if (!started) {
                // A request for encryption is 8 bytes with its code after the length. The real
                // start-up message still follows it, so started stays false until another code
                // comes.
                const std::uint32_t code = length >= 8 ? big_endian_at(message, 4) : 0;
                started = code != ssl_request && code != gss_request;
            } else if (is_commit(message) && armed_.exchange(false)) {
                // is_commit is asked before the exchange, so other messages leave the cut armed,
                // and of several connections committing at once just one takes it.
                if (how_ == Cut::after_commit_sent)
                    write_all(server, message);
                // Set before the sockets close, so a desk that reconnects as soon as it notices
                // the loss is already turned away.
                if (unreachable_after_cut_)
                    unreachable_ = true;
                ++cuts_;
                open = false;
                break;
            }
            // Messages sent on without an answer in between count as one trip: three in a row and
            // then a reply add 1, not 3.
            if (answered) {
                ++round_trips_;
                answered = false;
            }
            open = write_all(server, message);
        }
    }
    ::shutdown(desk, SHUT_RDWR);
    ::close(desk);
    ::close(server);
    --open_connections_;
}

} // namespace garage::testing
