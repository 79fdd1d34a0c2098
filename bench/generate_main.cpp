/*
 * Checks the command line, then has a garage generated into the named file at scale 1, 10 or 30, 1
 * when omitted.
 */
#include "bench/ten_year_garage.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    const std::string scale = argc == 3 ? argv[2] : "1";
    if ((argc != 2 && argc != 3) || (scale != "1" && scale != "10" && scale != "30")) {
        std::cerr << "usage: generate_ten_year_garage FILE [1|10|30]" << std::endl;
        return 2;
    }
    garage::bench::generate_ten_year_garage(argv[1], std::stoi(scale));
    return 0;
}
