#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace garage::bench {

// A relay on the loopback between a desk and its server that counts the round trips the desk
// waits for: the opening of each connection (TCP's handshake), and each time the server answers
// after the desk has written. It looks only at which way the bytes go, so it counts a TLS
// connection, whose bytes it cannot read, as well as a plain one.
class RoundTripProxy
{
public:
    // Relays to the server at that address and port, from a port of its own on 127.0.0.1.
    RoundTripProxy(const std::string& server_address, int server_port);
    RoundTripProxy(const RoundTripProxy&) = delete;
    RoundTripProxy& operator=(const RoundTripProxy&) = delete;
    ~RoundTripProxy();

    int port() const { return port_; }
    // The round trips counted since the last call.
    long take_count() { return count_.exchange(0); }

private:
    void relay();

    std::string server_address_;
    int server_port_;
    int listener_ = -1;
    int port_ = 0;
    int stop_[2] = {-1, -1};
    std::atomic<long> count_{0};
    std::thread thread_;
};

} // namespace garage::bench
