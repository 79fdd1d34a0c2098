#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace garage::testing {

// A link between the desks of a test and the test server, through a Unix socket of its own, that
// breaks a connection at the moment its COMMIT is on the way, as a cut cable or a lost route
// would. Every connection of a store address from uri() goes through it.
class FaultProxy
{
public:
    enum class Cut {
        after_commit_sent,  // the server gets COMMIT, the desk never gets the answer
        before_commit_sent, // COMMIT never reaches the server
    };

    explicit FaultProxy(const std::string& server_folder);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // The address of database on the test server, reached through this link.
    std::string uri(const std::string& database) const;
    // Breaks the connection that sends the next COMMIT; with then_unreachable, every connection
    // after the cut is turned away until reachable() again.
    void cut_next_commit(Cut how, bool then_unreachable = false);
    void reachable();
    // Holds every connection that desks open from now on unanswered, as a server that takes
    // connections and never answers them would, until release() passes them on to the server.
    void hold();
    void release();
    // How many connections were broken at their COMMIT so far.
    int cuts() const { return cuts_; }
    // How many connections desks opened through it so far, and how many of them are still open.
    int connections() const { return connections_; }
    int open_connections() const { return open_connections_; }
    // How many round trips all its connections made so far: a desk's sending, from the first message
    // after the server's last answer, counts once.
    int round_trips() const { return round_trips_; }
    // How many bytes the server sent to the desks so far.
    long bytes_to_desks() const { return bytes_to_desks_; }

private:
    void accept_loop();
    void relay(int desk, int server);

    std::string server_socket_;
    std::string folder_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<bool> stopping_ = false;
    std::atomic<bool> armed_ = false;
    std::atomic<Cut> how_ = Cut::after_commit_sent;
    std::atomic<bool> unreachable_after_cut_ = false;
    std::atomic<bool> unreachable_ = false;
    std::atomic<int> cuts_ = 0;
    std::atomic<int> connections_ = 0;
    std::atomic<int> open_connections_ = 0;
    std::atomic<int> round_trips_ = 0;
    std::atomic<long> bytes_to_desks_ = 0;
    std::mutex hold_lock_;
    std::condition_variable released_;
    bool held_ = false;
    std::mutex relays_lock_;
    std::vector<std::thread> relays_;
    std::thread acceptor_;
};

} // namespace garage::testing
