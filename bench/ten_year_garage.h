#pragma once

#include <string>

namespace garage::bench {

// Writes the reproducible "ten-year garage" database to path, replacing any file there, through
// the program's own schema: 20,000 customers, 5,000 products, 200,000 invoices dated over ten
// years with 1,000,000 invoice lines, and 50,000 bookings.
void generate_ten_year_garage(const std::string& path);

// Makes a folder holding the ten-year garage as invoice_app.db (generated on first use and kept
// beside the benchmarks) the working directory.
void enter_ten_year_garage();

} // namespace garage::bench
