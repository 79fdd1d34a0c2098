#pragma once

#include <string>
#include <string_view>

struct pg_conn;

namespace garage {

// A database address as every line and box of the program names it, built only from what libpq
// reads in it (host, port, database, user and service), in the form it was given in: a URI or
// key/value pairs. "****" stands where a password was given. An address libpq cannot read is
// named "an address that libpq cannot read", never by its text nor by libpq's message about it,
// which quotes the text.
std::string address_name(const std::string& address);
inline constexpr const char* unreadable_address = "an address that libpq cannot read";

// A message of the server or of libpq with the password and SSL key password that libpq reads in
// the address (or that the connection uses) replaced by "****", for a message that quotes them.
std::string without_passwords(std::string_view message, const std::string& address);
std::string without_passwords(std::string_view message, pg_conn* connection);

} // namespace garage
