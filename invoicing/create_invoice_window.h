/*
 * Declares the one call that opens the invoice drafting window.
 */
#pragma once

namespace garage {

class Store;

void create_invoice_ui(const Store& store);

} // namespace garage
