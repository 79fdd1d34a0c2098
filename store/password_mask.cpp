/*
 * Writes database addresses in a form with the password masked and takes passwords out of
 * messages. An address goes through parsed(), which turns it into libpq's option list;
 * address_name() copies the wanted values into Parts, has them written as a URI or as key/value
 * pairs, and passes the result through replaced(). The two without_passwords() go straight to
 * replaced(), one with the options of an address, the other with those of a connection. Nothing is
 * kept between calls, and an option list lives only as long as the call that asked for it.
 */
#include "store/password_mask.h"

#include <algorithm>
#include <cstring>
#include <libpq-fe.h>
#include <memory>
#include <optional>
#include <vector>

namespace garage {
namespace {

constexpr std::string_view hidden = "****";

using Options = std::unique_ptr<PQconninfoOption, void (*)(PQconninfoOption*)>;

// libpq takes the text as a URI or as key/value pairs when it starts with a URI's scheme or holds
// an '=', and as the bare name of a database otherwise.
std::size_t scheme_length(const std::string& address)
{
    for (const std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")})
        if (address.starts_with(scheme))
            return scheme.size();
    // Callers read the length as a yes or no, so 0 stands for an address without a URI scheme.
    return 0;
}

// What libpq reads in the address, or nothing when it cannot read it. libpq's message about a text
// it cannot read quotes that text, so it is dropped unread.
std::optional<Options> parsed(const std::string& address)
{
    // A bare name is wrapped as a pair and parsed once more: o'neil becomes dbname='o\'neil'. The
    // added '=' keeps the second call out of this branch.
    if (!scheme_length(address) && address.find('=') == std::string::npos) {
        const std::string bare = "dbname='" + [&] {
            std::string quoted;
            for (const char c : address) {
                if (c == '\'' || c == '\\')
                    quoted += '\\';
                quoted += c;
            }
            return quoted;
        }() + "'";
        return parsed(bare);
    }
    char* error = nullptr;
    // PQconninfoParse fills in no defaults, so an option the address does not give has a null
    // value.
    PQconninfoOption* options = PQconninfoParse(address.c_str(), &error);
    PQfreemem(error);
    if (!options)
        return std::nullopt;
    return Options(options, PQconninfoFree);
}

// Gives an empty string for a null list, an unknown keyword or an unset value alike. The list ends
// at the entry whose keyword is null.
std::string value_of(const PQconninfoOption* options, const char* keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val)
            return o->val;
    return {};
}

std::string replaced(std::string_view message, const PQconninfoOption* options)
{
    std::vector<std::string> secrets;
    // An empty secret must stay out: find() would match it at every position and the loop below
    // would never end.
    for (const char* keyword : {"password", "sslpassword"})
        if (std::string secret = value_of(options, keyword); !secret.empty())
            secrets.push_back(std::move(secret));
    // The longer first, so that no part of one is left where it holds the other.
    std::sort(secrets.begin(), secrets.end(),
              [](const auto& a, const auto& b) { return a.size() > b.size(); });
    std::string out(message);
    // The search goes on after the mask just written; otherwise a password of "*" would be found
    // again inside it forever.
    for (const std::string& secret : secrets)
        for (std::size_t at = 0; (at = out.find(secret, at)) != std::string::npos; at += hidden.size())
            out.replace(at, secret.size(), hidden);
    return out;
}

bool is_unreserved(char c, std::string_view also)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("-._~").find(c) != std::string_view::npos ||
           also.find(c) != std::string_view::npos;
}

std::string percent_encoded(const std::string& text, std::string_view also = {})
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        if (is_unreserved(c, also)) {
            out += c;
            continue;
        }
        // Unsigned, since a byte above 127 could be negative as a char and index outside digits.
        // The byte C3 gives C, then 3: %C3.
        const auto byte = static_cast<unsigned char>(c);
        out += '%';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// An empty value, or one with a quote, backslash, space or control character, is put in quotes: my
// db becomes 'my db'. The cast keeps UTF-8 bytes from counting as control characters.
std::string quoted_value(const std::string& value)
{
    const bool plain = !value.empty() && std::none_of(value.begin(), value.end(), [](char c) {
        return c == '\'' || c == '\\' || static_cast<unsigned char>(c) <= ' ';
    });
    if (plain)
        return value;
    std::string out = "'";
    for (const char c : value) {
        if (c == '\'' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "'";
}

// Filled by position in address_name(), so the order of the members matters. The password itself
// is not carried, only whether there was one.
struct Parts
{
    std::string host, port, dbname, user, service;
    bool password = false;
};

std::string uri_name(const Parts& p)
{
    std::string name = "postgresql://";
    if (!p.user.empty())
        name.append(percent_encoded(p.user))
            .append(p.password ? ":" : "")
            .append(p.password ? hidden : "")
            .append("@");
    // One host by name or number goes before the path; a socket folder or a list of hosts, as a
    // parameter.
    const bool host_first = !p.host.empty() && p.host.find_first_of("/,") == std::string::npos;
    std::vector<std::pair<const char*, std::string>> parameters;
    // A colon here means an IPv6 address, which needs brackets to keep its colons apart from the
    // port's: [::1]:5432.
    if (host_first) {
        if (p.host.find(':') != std::string::npos)
            name.append("[").append(p.host).append("]");
        else
            name.append(percent_encoded(p.host));
        if (!p.port.empty() && p.port.find(',') == std::string::npos)
            name.append(":").append(percent_encoded(p.port));
        else if (!p.port.empty())
            parameters.emplace_back("port", p.port);
    } else {
        if (!p.host.empty())
            parameters.emplace_back("host", p.host);
        if (!p.port.empty())
            parameters.emplace_back("port", p.port);
    }
    if (!p.service.empty())
        parameters.emplace_back("service", p.service);
    // Without a user there is no place before the '@' for the mask, so it goes among the
    // parameters.
    if (p.password && p.user.empty())
        parameters.emplace_back("password", std::string(hidden));
    if (!p.dbname.empty() || !parameters.empty())
        name.append("/").append(percent_encoded(p.dbname));
    char separator = '?';
    // The mask is written as it is, since encoding would turn it into %2A%2A%2A%2A.
    for (const auto& [key, value] : parameters) {
        name.append(1, separator)
            .append(key)
            .append("=")
            .append(value == hidden ? value : percent_encoded(value, "/:,"));
        separator = '&';
    }
    return name;
}

// The pairs come in this fixed order, whatever order the address had, and empty ones are left out:
// host=db1 dbname='my db' password=****.
std::string key_value_name(const Parts& p)
{
    std::string name;
    const std::pair<const char*, const std::string*> pairs[] = {{"host", &p.host},
                                                                {"port", &p.port},
                                                                {"dbname", &p.dbname},
                                                                {"user", &p.user},
                                                                {"service", &p.service}};
    for (const auto& [key, value] : pairs)
        if (!value->empty())
            name.append(name.empty() ? "" : " ").append(key).append("=").append(quoted_value(*value));
    if (p.password)
        name.append(name.empty() ? "" : " ").append("password=").append(hidden);
    return name;
}

} // namespace

std::string address_name(const std::string& address)
{
    const std::optional<Options> options = parsed(address);
    if (!options)
        return unreadable_address;
    const PQconninfoOption* o = options->get();
    const Parts parts{value_of(o, "host"), value_of(o, "port"),    value_of(o, "dbname"),
                      value_of(o, "user"), value_of(o, "service"), !value_of(o, "password").empty()};
    // A database or user named like the password would still show it.
    return replaced(scheme_length(address) ? uri_name(parts) : key_value_name(parts), o);
}

std::string without_passwords(std::string_view message, const std::string& address)
{
    const std::optional<Options> options = parsed(address);
    return replaced(message, options ? options->get() : nullptr);
}

std::string without_passwords(std::string_view message, pg_conn* connection)
{
    // PQconninfo allocates a new list on each call, which Options frees on return; a null result
    // is not passed to the deleter.
    const Options options(PQconninfo(connection), PQconninfoFree);
    return replaced(message, options.get());
}

} // namespace garage
