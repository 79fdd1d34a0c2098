#pragma once

#include "common/list_cells.h"

#include "store/record_edit.h"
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

// The labels of the five details in the dialogs, in their order.
inline constexpr const char* customer_labels[5] = {
    "Name:", "Address 1:", "Address 2:", "Postcode:", "Phone:"};

// The five details of an Edit Customer dialog, filled with filled and holding typed at save.
std::vector<EditedField> customer_edit(const CustomerRow& filled, const CustomerRow& typed);

// Stores the details the person changed (store_edit).
EditSave update_customer(const Store& store, std::int64_t id, std::span<const EditedField> fields);

void remove_customer(const Store& store, std::int64_t id);

} // namespace garage
