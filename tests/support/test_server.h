#pragma once

#include <atomic>
#include <string>

namespace garage::testing {

// True when the store and window tests run on the test server (GARAGE_TEST_ENGINE=postgres), each
// in a database of its own, rather than on the embedded file.
bool testing_on_server();

// The PostgreSQL server that ctest starts for the run (tests/support/postgres_server.sh), reached
// through the socket in its folder as the role that owns it. Empty outside ctest.
std::string test_server_folder();
std::string server_uri(const std::string& folder, const std::string& database);
// How the program's lines name that database, reached as role: by the parts libpq reads in the
// address, the role before the path and the socket folder as a parameter.
std::string server_name(const std::string& folder, const std::string& database,
                        const std::string& role = "garage_test");

// A database of its own for one test, created from template0 and dropped at the end, so tests run
// side by side on the one server.
class ServerDatabase
{
public:
    explicit ServerDatabase(const std::string& folder, const std::string& options = "");
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& name() const { return name_; }
    std::string uri() const { return server_uri(folder_, name_); }

private:
    inline static std::atomic<int> count_ = 0;
    std::string folder_;
    std::string name_;
};

// A server of one test's own, for a test that stops or restarts it, which would cut off every other
// test's session on the shared one. Stopped and removed when it ends.
class OwnServer
{
public:
    OwnServer();
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    std::string folder() const;
    void restart() const;
    // Stops it as a crash or a shutdown would, keeping its databases, until start() again.
    void halt() const;
    void start() const;

private:
    std::string state_;
};

} // namespace garage::testing
