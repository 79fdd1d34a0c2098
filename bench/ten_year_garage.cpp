#include "bench/ten_year_garage.h"

#include <stdexcept>

namespace garage::bench {

void generate_ten_year_garage(const std::string&) { throw std::runtime_error("not written yet"); }

void enter_ten_year_garage() { throw std::runtime_error("not written yet"); }

} // namespace garage::bench
