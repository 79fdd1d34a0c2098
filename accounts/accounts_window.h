/*
 * Declares the function that opens the accounts window on a store.
 */
#pragma once

namespace garage {

class Store;

void load_accounts_ui(const Store& store);

} // namespace garage
