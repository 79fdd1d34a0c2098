#pragma once

#include <string>

namespace garage {
class FileConnection;
}

namespace garage::bench {

// Writes the reproducible "ten-year garage" database to path, replacing any file there, through
// the program's own schema: 20,000 customers, 5,000 products, 200,000 invoices dated over ten
// years with 1,000,000 invoice lines, and 50,000 bookings; scale times each of these for a
// larger garage over the same ten years.
void generate_ten_year_garage(const std::string& path, int scale = 1);

// What the generator writes into the ten-year garage; a larger garage has scale times each over
// the same ten years, so each day holds scale times the invoices and bookings.
struct GarageCounts
{
    int customers = 20'000;
    int products = 5'000;
    int invoices = 200'000;
    int bookings = 50'000;
};

// 1 for the ten-year garage, 10 for the tenfold one and 30 for the thirtyfold one, as
// GARAGE_BENCH_SCALE says.
int garage_scale();
// The counts in the garage of garage_scale().
GarageCounts garage_counts();
// "ten_year", "tenfold" or "thirtyfold".
std::string garage_name(int scale);

// Adds count products of distinct names, as the generator makes them, without the services.
void add_distinct_products(FileConnection& connection, int count);

// Makes a folder holding the garage of garage_scale() as invoice_app.db (generated on first use
// and kept beside the benchmarks, in a folder named for the generator's version) the working
// directory.
void enter_ten_year_garage();

} // namespace garage::bench
