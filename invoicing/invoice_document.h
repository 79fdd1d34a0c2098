#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace garage {

class Store;

// Writes saved_invoices/invoice_{invoice_id}.pdf afresh from the store and the settings file and
// returns its path; nothing when the logo image is missing. Throws when the invoice or its
// customer is gone or the file cannot be written, leaving any earlier file of that name whole.
std::optional<QString> generate_pdf(const Store& store, std::int64_t invoice_id);

// Opens the document in the desktop's PDF viewer without waiting for it; throws when refused.
void preview_pdf(const QString& file_path);

} // namespace garage
