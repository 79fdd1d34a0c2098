#include "bench/ten_year_garage.h"

#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::cerr << "usage: generate_ten_year_garage FILE" << std::endl;
        return 2;
    }
    garage::bench::generate_ten_year_garage(argv[1]);
    return 0;
}
