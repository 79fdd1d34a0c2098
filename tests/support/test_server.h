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
    // action is the server script's way of starting it: "start" for one set up as the run's own.
    explicit OwnServer(const char* action = "start");
    ~OwnServer();
    OwnServer(const OwnServer&) = delete;
    OwnServer& operator=(const OwnServer&) = delete;

    std::string folder() const;
    void restart() const;
    // Stops it as a crash or a shutdown would, keeping its databases, until start() again.
    void halt() const;
    void start() const;

private:
    inline static std::atomic<int> count_ = 0;
    std::string state_;
};

// A server of one test's own set up as a garage's server is: a role with a password logs in with
// SCRAM over TCP on 127.0.0.1, in plain TCP or in TLS with a certificate of the server's own
// authority, while its socket folder lets any role in without one. Stopped and removed when it ends.
class PasswordServer
{
public:
    std::string folder() const { return server_.folder(); }
    // Its database as the role with the password, over TCP without TLS and with TLS checked.
    std::string plain_uri() const;
    std::string tls_uri() const;
    // A libpq password file holding the role's password.
    std::string passfile() const { return folder() + "/passfile"; }
    // Its database through its socket folder as role.
    std::string socket_uri(const std::string& role) const;

private:
    std::string address(const char* file) const;
    OwnServer server_{"bench"};
};

} // namespace garage::testing
