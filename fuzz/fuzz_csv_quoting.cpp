// Checks that the accounts summary's records read back field for field through an independent
// RFC 4180 reader, and that a field is quoted only when it has to be.
#include "accounts/accounts_summary.h"

#include <QStringList>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Field
{
    std::string text;
    bool quoted = false;
    bool operator==(const Field&) const = default;
};
using Record = std::vector<Field>;

// record = field *("," field) CRLF; a field is bare (no comma, quote, CR or LF) or quoted with
// its quotes doubled. Nothing when the text is not a whole number of such records.
std::optional<std::vector<Record>> read_csv(const std::string& csv)
{
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < csv.size()) {
        Record record;
        for (;;) {
            Field field;
            if (csv[at] == '"') {
                field.quoted = true;
                for (++at;; ++at) {
                    if (at == csv.size())
                        return std::nullopt;
                    if (csv[at] == '"') {
                        if (at + 1 < csv.size() && csv[at + 1] == '"') {
                            field.text += '"';
                            ++at;
                            continue;
                        }
                        ++at;
                        break;
                    }
                    field.text += csv[at];
                }
            } else {
                while (at < csv.size() && csv[at] != ',' && csv[at] != '"' && csv[at] != '\r' &&
                       csv[at] != '\n')
                    field.text += csv[at++];
            }
            record.push_back(field);
            if (at < csv.size() && csv[at] == ',') {
                ++at;
                continue;
            }
            if (csv.compare(at, 2, "\r\n") != 0)
                return std::nullopt;
            at += 2;
            break;
        }
        records.push_back(record);
    }
    return records;
}

bool needs_quotes(const std::string& text)
{
    return text.find_first_of(",\"\r\n") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    QString csv;
    std::vector<Record> expected;
    const int records = input.ConsumeIntegralInRange(1, 4);
    for (int r = 0; r < records && input.remaining_bytes() > 0; ++r) {
        QStringList fields;
        Record record;
        const int count = input.ConsumeIntegralInRange(1, 6);
        for (int f = 0; f < count; ++f) {
            const std::string bytes = input.ConsumeRandomLengthString(48);
            fields << QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
            const std::string text = fields.back().toStdString();
            record.push_back({text, needs_quotes(text)});
        }
        csv += garage::csv_record(fields);
        expected.push_back(record);
    }
    if (read_csv(csv.toStdString()) != expected)
        std::abort();
    return 0;
}
