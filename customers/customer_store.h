#pragma once

#include "common/list_cells.h"

#include "store/rows.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace garage {

class Store;

// A customer as the list shows it: identifier, name, address1, address2, postcode, phone.
inline constexpr int customer_cell_count = 6;

// The texts (UTF-8) of the customers whose name contains the filter, row after row in the order the
// store keeps them, where % and _ in it act as wildcards and ASCII letters match either case; an
// empty filter lists every customer.
ListCells customer_list_cells(const Store& store, const QString& filter);

// Stores a new customer (the row's id is ignored) and returns its identifier.
std::int64_t insert_customer(const Store& store, const CustomerRow& customer);

std::optional<CustomerRow> find_customer(const Store& store, std::int64_t id);

// Throws Abandon when the customer is no longer stored, so an edit never vanishes unnoticed.
void update_customer(const Store& store, const CustomerRow& customer);

void remove_customer(const Store& store, std::int64_t id);

} // namespace garage
