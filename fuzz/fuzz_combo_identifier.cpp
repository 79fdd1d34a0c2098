// Checks that a combo box entry yields the whole number before its first hyphen, and that every
// entry the program itself shows yields its identifier back.
#include "fuzz/reference.h"
#include "invoicing/invoice_store.h"

#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

std::optional<std::int64_t> reference_identifier(const QString& entry)
{
    QString before;
    for (QChar c : entry) {
        if (c == u'-')
            break;
        before += c;
    }
    return fuzz::reference_whole(before);
}

void check_typed(const QString& entry)
{
    if (garage::identifier_in(entry) != reference_identifier(entry))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    check_typed(QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    check_typed(fuzz::text_from_units(data, size));

    if (size >= sizeof(std::int64_t)) {
        std::int64_t id;
        std::memcpy(&id, data, sizeof id);
        const QString name = fuzz::text_from_units(data + sizeof id, size - sizeof id);
        // Identifiers are never negative; a negative one would start with the hyphen itself.
        const std::optional<std::int64_t> expected = id >= 0 ? std::optional(id) : std::nullopt;
        if (garage::identifier_in(garage::entry_text(id, name)) != expected)
            std::abort();
    }
    return 0;
}
