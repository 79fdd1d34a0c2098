#pragma once

#include "store/engine.h"

#include <memory>
#include <optional>
#include <string>

namespace garage {

class ServerConnections;
class ChangeListener;

// The environment variable that points a desk at a PostgreSQL database, as the menu launcher sets
// it from the database.url file of the user's configuration folder.
inline constexpr const char* database_url_variable = "GARAGE_DATABASE_URL";
// Where the launcher found that address, so that the program can warn when others can read it.
inline constexpr const char* database_url_file_variable = "GARAGE_DATABASE_URL_FILE";

// The store a desk works on, as a libpq connection URI; empty for the embedded file invoice_app.db
// of the working directory. The --database option wins over the environment's address.
std::string store_uri(const std::optional<std::string>& option, const char* environment);

// The store a desk works on, made once at start and handed to every window and rule. Copies share
// one desk's store: on a server, its one connection, kept open between actions and lent to one
// action at a time; an action that opens while it is lent gets a connection of its own, so no
// transaction ever runs inside another on one connection. The embedded file is opened for each
// action, as it stands at that moment.
class Store
{
public:
    enum class Engine { embedded, server };

    // The embedded file invoice_app.db, as a desk started without an address works on.
    Store() : Store(Engine::embedded, database_file) {}

    // The embedded file, by default invoice_app.db of the working directory at each opening.
    static Store embedded(std::string file = database_file);
    // The PostgreSQL database of that libpq connection URI (or key/value string).
    static Store server(std::string uri);
    // The embedded file for an empty address, else that server.
    static Store at(const std::string& uri);

    Engine engine() const { return engine_; }
    bool on_server() const { return engine_ == Engine::server; }
    // The file, or the server's address as given.
    const std::string& address() const { return address_; }
    const SqlTexts& texts() const;
    // As a diagnostic names it: the file, or the server's address with any password masked.
    std::string name() const;
    // A session for one action.
    std::unique_ptr<Session> open() const;
    // On a server, the desk's one listener for the changes other desks commit, shared by every
    // copy of the store; none on the embedded file.
    std::shared_ptr<ChangeListener> changes() const { return changes_; }

private:
    Store(Engine engine, std::string address);

    Engine engine_;
    std::string address_;
    std::shared_ptr<ServerConnections> connections_;
    std::shared_ptr<ChangeListener> changes_;
};

// The line that says the file at path can be read by others than its owner, or empty when only
// its owner can read it (or it cannot be looked at).
std::string readable_by_others_warning(const std::string& path);

} // namespace garage
