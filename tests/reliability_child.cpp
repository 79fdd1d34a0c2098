// A second copy of the program's store work, for the tests that kill it or make it hold the lock.
//   reliability_child save-loop DIR   saves invoices of 200 lines in DIR until it is killed
//   reliability_child hold-lock DIR   holds a write transaction on DIR's database until a line on stdin
#include "invoicing/invoice_store.h"
#include "store/connection.h"

#include <QDir>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2]))) {
        std::cerr << "usage: reliability_child save-loop|hold-lock DIR" << std::endl;
        return 2;
    }
    const std::string mode = argv[1];
    if (mode == "save-loop") {
        std::vector<garage::PendingItem> items;
        for (int line = 0; line < 200; ++line)
            items.push_back({1 + line % 50, "Part", 1.25 + line, 1 + line % 3});
        for (;;)
            garage::create_invoice(1, items);
    }
    if (mode == "hold-lock") {
        garage::Connection c;
        c.db().exec("BEGIN IMMEDIATE");
        c.db().exec("UPDATE products SET stock = stock + 1000");
        std::cout << "locked" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        c.db().exec("ROLLBACK");
        return 0;
    }
    return 2;
}
