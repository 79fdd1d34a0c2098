#pragma once

#include "common/list_cells.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace garage {

class Store;

// The products whose name matches %filter% (so % and _ typed by the user are wildcards) as the
// stock list shows them, four UTF-8 cells a product (Product ID, Name, Price, Stock), in the
// store's own order; every product when the filter is empty.
ListCells stock_list_cells(const Store& store, const QString& filter);

// Adds change to the stock as stored now and stores the result, unless it would fall below zero
// (then nothing is stored and nothing is returned). Throws Abandon when the product is gone.
std::optional<std::int64_t> change_stored_stock(const Store& store, std::int64_t product_id,
                                                std::int64_t change);

void remove_product(const Store& store, std::int64_t product_id);

struct NewProduct
{
    QString name;
    double sale_price = 0;
    double cost_price = 0;
    std::int64_t stock = 0;
};

// The product typed into the Add New Product dialog, or the title of the box that refuses it.
struct ProductCheck
{
    std::optional<NewProduct> product;
    QString refusal_title;
};
inline constexpr const char* product_refusal_text =
    "Sale price must be a number and stock must be an integer.";
ProductCheck check_new_product(const QString& name, const QString& sale_price, const QString& cost_price,
                               const QString& stock);

void insert_product(const Store& store, const NewProduct& product);

} // namespace garage
