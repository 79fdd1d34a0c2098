#pragma once

#include <QString>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace garage {

class Store;

// One field of an edit dialog: the column that stores it, the label a person knows it by, the text
// its entry was filled with and the text at save. agreed is the stored text the person agreed to
// save over: the filled text at first, then what another desk stored, once the person has said Yes.
struct EditedField
{
    const char* column;
    const char* label;
    QString filled;
    QString typed;
    QString agreed;

    EditedField(const char* column, const char* label, const QString& filled, const QString& typed)
        : column(column), label(label), filled(filled), typed(typed), agreed(filled)
    {
    }
    bool changed() const { return typed != filled; }
};

// What came of storing an edit.
struct EditSave
{
    enum class Outcome {
        stored,
        gone,    // the record was deleted meanwhile; nothing was stored
        overlap, // another desk changed a field this edit changes too; nothing was stored
    };
    Outcome outcome = Outcome::stored;
    std::vector<std::size_t> overlapping; // those fields, in dialog order
    std::vector<QString> stored;          // every field's stored text, as read under the lock
};

// Stores the fields whose text the person changed, in one transaction that first reads the record's
// row under a row lock: a field another desk changed and this edit did not keeps that desk's text.
// When another desk changed a field this edit changes too, to another text than this edit's (and
// than the one agreed to), nothing is stored and the overlap is returned.
EditSave store_edit(const Store& store, std::string_view table, std::int64_t id,
                    std::span<const EditedField> fields);

} // namespace garage
