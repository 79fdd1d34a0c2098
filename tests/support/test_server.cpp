#include "support/test_server.h"

#include "store/postgres_engine.h"

#include <QFile>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

namespace garage::testing {
namespace {

// The run's server is named by the environment, or, for a test run again on the server, by the
// build, since ctest hands such a test only the one variable that picks the engine.
std::string state_file()
{
    if (const char* state = std::getenv("GARAGE_TEST_POSTGRES_STATE"))
        return state;
    if (testing_on_server())
        return GARAGE_POSTGRES_STATE_FILE;
    return "";
}

std::string folder_of(const std::string& state)
{
    QFile file(QString::fromStdString(state));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().trimmed().toStdString();
}

void run_server_script(const char* action, const std::string& state)
{
    const std::string command = std::string(GARAGE_POSTGRES_SERVER_SCRIPT) + " " + action + " " + state;
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

} // namespace

bool testing_on_server()
{
    const char* engine = std::getenv("GARAGE_TEST_ENGINE");
    return engine && std::string_view(engine) == "postgres";
}

std::string test_server_folder()
{
    return folder_of(state_file());
}

std::string server_uri(const std::string& folder, const std::string& database)
{
    return "postgresql:///" + database + "?host=" + folder + "&user=garage_test";
}

std::string server_name(const std::string& folder, const std::string& database, const std::string& role)
{
    return "postgresql://" + role + "@/" + database + "?host=" + folder;
}

ServerDatabase::ServerDatabase(const std::string& folder, const std::string& options)
    : folder_(folder), name_("garage_" + std::to_string(getpid()) + "_" + std::to_string(++count_))
{
    PostgresSession(server_uri(folder_, "postgres"))
        .execute("CREATE DATABASE " + name_ + " TEMPLATE template0 " + options);
}

ServerDatabase::~ServerDatabase()
{
    try {
        PostgresSession(server_uri(folder_, "postgres")).execute("DROP DATABASE " + name_ + " WITH (FORCE)");
    } catch (...) {
        // The server of a test of its own may already be gone with its folder.
    }
}

OwnServer::OwnServer(const char* action)
    : state_(state_file() + "-own-" + std::to_string(getpid()) + "-" + std::to_string(++count_))
{
    if (state_file().empty())
        throw std::runtime_error("no test server: run the tests under ctest");
    run_server_script(action, state_);
}

OwnServer::~OwnServer()
{
    try {
        run_server_script("stop", state_);
    } catch (...) {
        // Its folder is removed by the next start on this state file at the latest.
    }
}

std::string OwnServer::folder() const
{
    return folder_of(state_);
}

void OwnServer::restart() const
{
    run_server_script("restart", state_);
}

void OwnServer::halt() const
{
    run_server_script("halt", state_);
}

void OwnServer::start() const
{
    run_server_script("resume", state_);
}

std::string PasswordServer::address(const char* file) const
{
    std::string uri = folder_of(folder() + "/" + file);
    return uri.replace(uri.find("{host}"), 6, "127.0.0.1");
}

std::string PasswordServer::plain_uri() const
{
    return address("plain.uri");
}

std::string PasswordServer::tls_uri() const
{
    return address("tls.uri");
}

std::string PasswordServer::socket_uri(const std::string& role) const
{
    const std::string plain = plain_uri();
    const std::size_t port = plain.find(':', plain.find('@')) + 1;
    return "postgresql:///garage_bench?host=" + folder() +
           "/socket&port=" + plain.substr(port, plain.find('/', port) - port) + "&user=" + role;
}

} // namespace garage::testing
