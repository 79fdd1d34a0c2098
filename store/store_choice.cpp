#include "store/store_choice.h"

#include <sys/stat.h>

namespace garage {
namespace {

std::string& chosen()
{
    static std::string uri;
    return uri;
}

} // namespace

std::string store_uri(const std::optional<std::string>& option, const char* environment)
{
    if (option)
        return *option;
    return environment ? environment : "";
}

void choose_store(std::string uri)
{
    chosen() = std::move(uri);
}

const std::string& chosen_store()
{
    return chosen();
}

std::string readable_by_others_warning(const std::string& path)
{
    struct stat status
    {
    };
    if (stat(path.c_str(), &status) != 0 || (status.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return {};
    return "Warning: other users of this computer can read the database address in " + path +
           "; make it readable only by you with: chmod 600 " + path;
}

} // namespace garage
