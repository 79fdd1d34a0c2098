#include "store/password_mask.h"

#include <cctype>

namespace garage {
namespace {

constexpr std::string_view hidden = "****";

bool is_space(char c)
{
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool starts_with_nocase(std::string_view text, std::size_t at, std::string_view word)
{
    if (text.size() - at < word.size())
        return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i])
            return false;
    return true;
}

// The end of the user:password part of a URI whose authority starts at from, or npos when it
// names no user. libpq ends the user part at the first '@' before any '/'; a password holding a
// '/' of its own is still caught by the last '@' before the parameters.
std::size_t user_part_end(std::string_view line, std::size_t from)
{
    std::size_t end = from;
    while (end < line.size() && !is_space(line[end]) && line[end] != '@' && line[end] != '/')
        ++end;
    if (end < line.size() && line[end] == '@')
        return end;
    std::size_t last = std::string_view::npos;
    for (std::size_t at = from; at < line.size() && !is_space(line[at]) && line[at] != '?'; ++at)
        if (line[at] == '@')
            last = at;
    return last;
}

// The end of a password= value starting at from: a quoted key/value value ends at its closing
// quote (with \' and \\ inside), a URI parameter at the next '&', anything else at white space.
std::size_t value_end(std::string_view line, std::size_t from, bool uri_parameter)
{
    if (!uri_parameter && from < line.size() && line[from] == '\'') {
        std::size_t at = from + 1;
        while (at < line.size() && line[at] != '\'')
            at += line[at] == '\\' && at + 1 < line.size() ? 2 : 1;
        return at < line.size() ? at + 1 : at;
    }
    std::size_t at = from;
    while (at < line.size() && !is_space(line[at]) &&
           !(uri_parameter && (line[at] == '&' || line[at] == '#')))
        ++at;
    return at;
}

// The length of the URI scheme at at, 0 when none starts there.
std::size_t scheme_at(std::string_view line, std::size_t at)
{
    for (const std::string_view scheme : {std::string_view("postgresql://"), std::string_view("postgres://")})
        if (starts_with_nocase(line, at, scheme))
            return scheme.size();
    return 0;
}

bool word_starts_at(std::string_view line, std::size_t at)
{
    if (at == 0)
        return true;
    const char before = line[at - 1];
    return is_space(before) || before == '?' || before == '&' || before == '"' || before == '\'';
}

} // namespace

std::string mask_password(std::string_view line)
{
    std::string out;
    std::size_t at = 0;
    while (at < line.size()) {
        if (const std::size_t scheme = scheme_at(line, at)) {
            const std::size_t authority = at + scheme;
            out += line.substr(at, scheme);
            at = authority;
            const std::size_t end = user_part_end(line, authority);
            if (end == std::string_view::npos)
                continue;
            const std::size_t colon = line.substr(authority, end - authority).find(':');
            if (colon != std::string_view::npos) {
                out += line.substr(authority, colon + 1);
                out += hidden;
                at = end;
            }
            continue;
        }
        if (word_starts_at(line, at) && starts_with_nocase(line, at, "password")) {
            std::size_t equals = at + 8;
            while (equals < line.size() && is_space(line[equals]))
                ++equals;
            if (equals < line.size() && line[equals] == '=') {
                const bool uri_parameter = at > 0 && (line[at - 1] == '?' || line[at - 1] == '&');
                std::size_t value = equals + 1;
                while (!uri_parameter && value < line.size() && is_space(line[value]))
                    ++value;
                out += line.substr(at, value - at);
                out += hidden;
                at = value_end(line, value, uri_parameter);
                continue;
            }
        }
        out += line[at++];
    }
    return out;
}

} // namespace garage
