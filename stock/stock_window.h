/*
 * Declares the stock levels view, which takes its store as const.
 */
#pragma once

namespace garage {

// Named only by reference here, so an incomplete type suffices.
class Store;

void view_stock_levels(const Store& store);

} // namespace garage
