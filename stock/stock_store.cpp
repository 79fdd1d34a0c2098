#include "stock/stock_store.h"

#include "common/abandon.h"
#include "common/numbers.h"
#include "store/connection.h"
#include "store/list_read.h"
#include "store/store.h"

#include <string>

namespace garage {
namespace {

// A hand-edited row may hold text where a number belongs; it is shown as it stands rather than
// as a made-up number.
constexpr CellForm stock_forms[] = {CellForm::as_stored, CellForm::as_stored, CellForm::as_stored,
                                    CellForm::as_stored};

} // namespace

ListCells read_stock_list()
{
    return read_list_cells("SELECT id, name, sale_price, stock FROM products", stock_forms);
}

ListCells search_stock_list(const QString& text)
{
    if (text.isEmpty())
        return read_stock_list();
    const QString pattern = contains_pattern(text);
    return read_list_cells("SELECT id, name, sale_price, stock FROM products WHERE name LIKE ?1", stock_forms,
                           &pattern);
}

std::optional<std::int64_t> change_stored_stock(std::int64_t product_id, std::int64_t change)
{
    Connection connection;
    // Read and write under one write lock, so a sale saved by another copy of the program
    // cannot land between them and be undone.
    Transaction transaction(connection);
    auto query = connection.prepare("SELECT stock FROM products WHERE id = ?");
    query.bind(1, product_id);
    if (!query.executeStep())
        throw Abandon("product " + std::to_string(product_id) + " is no longer stored");
    const auto stored = query.getColumn(0);
    if (!stored.isInteger())
        throw Abandon("the stored stock of product " + std::to_string(product_id) + " is not a whole number");
    std::int64_t new_stock = 0;
    if (__builtin_add_overflow(stored.getInt64(), change, &new_stock))
        throw Abandon("the stock of product " + std::to_string(product_id) +
                      " would leave the range of a whole number");
    if (new_stock < 0)
        return std::nullopt;
    auto update = connection.prepare("UPDATE products SET stock = ? WHERE id = ?");
    update.bind(1, new_stock);
    update.bind(2, product_id);
    update.exec();
    transaction.commit();
    return new_stock;
}

void delete_stored_product(std::int64_t product_id)
{
    change_by_id("DELETE FROM products WHERE id = ?", product_id);
}

ProductCheck check_new_product(const QString& name, const QString& sale_price, const QString& cost_price,
                               const QString& stock)
{
    // Only a cost price with no characters at all counts as left out; a blank is a price that
    // does not parse, and that branch has its own box title.
    const bool cost_given = !cost_price.isEmpty();
    const auto sale = parse_decimal(sale_price);
    const auto cost = cost_given ? parse_decimal(cost_price) : std::optional<double>(0.0);
    const auto units = parse_whole(stock);
    if (!sale || !cost || !units)
        return {std::nullopt, cost_given ? "Input error" : "Input Error"};
    return {NewProduct{name, *sale, *cost, *units}, {}};
}

void insert_product(const NewProduct& product)
{
    Connection connection;
    Transaction transaction(connection);
    auto statement =
        connection.prepare("INSERT INTO products (name, sale_price, cost_price, stock) VALUES (?, ?, ?, ?)");
    bind_text(statement, 1, product.name);
    statement.bind(2, product.sale_price);
    statement.bind(3, product.cost_price);
    statement.bind(4, product.stock);
    statement.exec();
    transaction.commit();
}

} // namespace garage
