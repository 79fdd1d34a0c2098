/*
 * Declares the one call that opens the saved invoices view.
 */
#pragma once

namespace garage {

class Store;

void view_saved_invoices_ui(const Store& store);

} // namespace garage
