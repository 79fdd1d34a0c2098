// A second copy of the program's store work, for the tests that kill it or make it hold the lock.
//   reliability_child save-loop DIR   saves invoices of 200 lines in DIR until it is killed
//   reliability_child hold-lock DIR   holds a write transaction on DIR's database until a line on stdin
//   reliability_child spill DIR       the same with a change too large for its cache, so that part of
//                                     it is already in the database file when it is killed
#include "invoicing/invoice_store.h"
#include "store/engine.h"
#include "store/store_choice.h"

#include <QDir>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3 || !QDir::setCurrent(QString::fromLocal8Bit(argv[2]))) {
        std::cerr << "usage: reliability_child save-loop|hold-lock|spill DIR" << std::endl;
        return 2;
    }
    const std::string mode = argv[1];
    const garage::Store store;
    if (mode == "save-loop") {
        std::vector<garage::PendingItem> items;
        for (int line = 0; line < 200; ++line)
            items.push_back({1 + line % 50, "Part", 1.25 + line, 1 + line % 3});
        for (;;)
            garage::create_invoice(store, 1, items);
    }
    if (mode == "hold-lock" || mode == "spill") {
        const auto c = store.open();
        if (mode == "spill")
            c->execute("PRAGMA cache_size = 2");
        c->execute("BEGIN IMMEDIATE");
        c->execute("UPDATE products SET stock = stock + 1000");
        if (mode == "spill")
            c->execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                       "INSERT INTO customers (name, address1, address2, postcode, phone) "
                       "SELECT 'Spilled', '', '', '', '' FROM n");
        std::cout << "locked" << std::endl;
        std::string line;
        std::getline(std::cin, line);
        c->execute("ROLLBACK");
        return 0;
    }
    return 2;
}
