#pragma once

#include <string>
#include <string_view>

namespace garage {

// The line with every password of a database address hidden, in each form libpq takes: the
// user:password@ of a URI, a URI's ?password= or &password= parameter, and password= in a
// key/value connection string, quoted or not. Every line the program prints that may hold an
// address goes through here.
std::string mask_password(std::string_view line);

} // namespace garage
