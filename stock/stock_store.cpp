#include "stock/stock_store.h"

#include "common/abandon.h"
#include "common/numbers.h"
#include "store/list_read.h"
#include "store/store.h"

#include <string>

namespace garage {
namespace {

// A hand-edited row may hold text where a number belongs; it is shown as it stands rather than
// as a made-up number.
constexpr CellForm stock_forms[] = {CellForm::as_stored, CellForm::as_stored, CellForm::as_stored_number,
                                    CellForm::as_stored_number};

} // namespace

ListCells stock_list_cells(const Store& store, const QString& filter)
{
    return read_named_list(store, "SELECT id, name, sale_price, stock FROM products", "name", stock_forms,
                           filter);
}

std::optional<std::int64_t> change_stored_stock(const Store& store, std::int64_t product_id,
                                                std::int64_t change)
{
    const auto session = store.open();
    // Read and write under one lock, so a sale saved by another desk cannot land between them and
    // be undone.
    Transaction transaction(*session);
    auto query = session->prepare("SELECT stock FROM products WHERE id = ?1" +
                                  std::string(session->texts().lock_rows));
    query->bind(1, product_id);
    if (!query->step())
        throw Abandon("product " + std::to_string(product_id) + " is no longer stored");
    if (query->type(0) != CellType::whole)
        throw Abandon("the stored stock of product " + std::to_string(product_id) + " is not a whole number");
    std::int64_t new_stock = 0;
    if (__builtin_add_overflow(query->whole(0), change, &new_stock))
        throw Abandon("the stock of product " + std::to_string(product_id) +
                      " would leave the range of a whole number");
    if (new_stock < 0)
        return std::nullopt;
    auto update = session->prepare("UPDATE products SET stock = ?1 WHERE id = ?2");
    update->bind(1, new_stock);
    update->bind(2, product_id);
    update->run();
    transaction.commit();
    return new_stock;
}

void remove_product(const Store& store, std::int64_t product_id)
{
    remove_by_id(store, "DELETE FROM products WHERE id = ?1", product_id);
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

void insert_product(const Store& store, const NewProduct& product)
{
    const auto session = store.open();
    Transaction transaction(*session);
    const std::int64_t id = insert_returning_id(
        *session,
        "INSERT INTO products (name, sale_price, cost_price, stock) VALUES (?1, ?2, ?3, ?4) RETURNING id",
        [&](Statement& insert) {
            insert.bind(1, product.name);
            insert.bind(2, product.sale_price);
            insert.bind(3, product.cost_price);
            insert.bind(4, product.stock);
        });
    commit_addition(
        *session, transaction, [&](Session& again) { return row_exists(again, "products", id); },
        "The product may have been saved: check Stock Levels before saving it again.");
}

} // namespace garage
