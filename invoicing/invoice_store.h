#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <vector>

namespace garage {

class Store;

// One line of the invoice being drafted. The price is the one read when the line was added and
// stays the line's unit price whatever later happens to the product.
struct PendingItem
{
    std::int64_t product_id = 0;
    QString name;
    double sale_price = 0;
    std::int64_t quantity = 0;
};

// The identifier in front of the first hyphen of a combo box entry ("7 - Brake pads", or "7"
// typed by hand); nothing when that part is not a whole number.
std::optional<std::int64_t> identifier_in(const QString& entry_text);

// The entry a combo box shows for a customer or a product.
QString entry_text(std::int64_t id, const QString& name);

struct ProductOnHand
{
    QString name;
    double sale_price = 0;
    std::int64_t stock = 0;
};

// The product as stored now; nothing when no product has that identifier.
std::optional<ProductOnHand> read_product(const Store& store, std::int64_t product_id);

// Whether a new line of quantity, together with the lines of the same product already pending,
// can be sold from stock. A quantity below 1 never can.
bool line_fits_stock(std::int64_t quantity, std::int64_t product_id, const std::vector<PendingItem>& pending,
                     std::int64_t stock);

// Why create_invoice stored nothing: the customer or a product changed since the lines were added.
class InvoiceRefused : public std::runtime_error
{
public:
    enum class Reason { customer_not_found, not_enough_stock };
    InvoiceRefused(Reason reason, QString product_name);
    Reason reason() const { return reason_; }
    // The pending line's name of the product that is gone or short.
    const QString& product_name() const { return product_name_; }

private:
    Reason reason_;
    QString product_name_;
};

// Stores the invoice header dated today, its lines and the stock draw-down in one transaction
// and returns the new invoice's identifier. Throws InvoiceRefused, having stored nothing, when the
// customer is gone or a product is gone or has too little stock for the summed quantities of its
// lines.
std::int64_t create_invoice(const Store& store, std::int64_t customer_id,
                            const std::vector<PendingItem>& items);

} // namespace garage
