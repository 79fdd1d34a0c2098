/*
 * Picks between the embedded SQLite file and a PostgreSQL server, and hands out sessions on
 * whichever was chosen. The private constructor builds the shared connections and the change
 * listener for a server and leaves both pointers null for the embedded file, so open() may use
 * connections_ only after on_server() has said yes.
 */
#include "store/store_choice.h"

#include "store/change_listener.h"
#include "store/password_mask.h"
#include "store/postgres_engine.h"
#include "store/sqlite_engine.h"

#include <sys/stat.h>

namespace garage {

// An option given as empty text still wins, so it picks the embedded file even when the
// environment holds an address. A null environment becomes empty text, since a std::string cannot
// be made from a null pointer.
std::string store_uri(const std::optional<std::string>& option, const char* environment)
{
    if (option)
        return *option;
    return environment ? environment : "";
}

Store::Store(Engine engine, std::string address) : engine_(engine), address_(std::move(address))
{
    if (engine_ == Engine::server) {
        connections_ = std::make_shared<ServerConnections>(address_);
        changes_ = std::make_shared<ChangeListener>(address_,
                                                    [connections = std::weak_ptr(connections_)](int backend) {
                                                        const auto alive = connections.lock();
                                                        return alive && alive->is_own(backend);
                                                    });
    }
}

Store Store::embedded(std::string file)
{
    return Store(Engine::embedded, std::move(file));
}

Store Store::server(std::string uri)
{
    return Store(Engine::server, std::move(uri));
}

Store Store::at(const std::string& uri)
{
    return uri.empty() ? embedded() : server(uri);
}

const SqlTexts& Store::texts() const
{
    return on_server() ? postgres_texts : sqlite_texts;
}

std::string Store::name() const
{
    return on_server() ? address_name(address_) : address_;
}

std::unique_ptr<Session> Store::open() const
{
    if (on_server())
        return connections_->open();
    return std::make_unique<SqliteSession>(address_.c_str());
}

std::string readable_by_others_warning(const std::string& path)
{
    struct stat status
    {
    };
    // Either read bit, the group's or the others', is enough to warn: mode 640 does, mode 600 does
    // not.
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return "Warning: other users of this computer can read the database address in " + path +
           "; make it readable only by you with: chmod 600 " + path;
}

} // namespace garage
