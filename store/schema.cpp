/*
 * Holds the one definition of the garage's tables and draws from it both the CREATE TABLE
 * statements and the checks of what a server really holds. The type, key and NULL rule of a column
 * live in its declaration text, which the methods and checks here read by its wording. Both checks
 * fetch the facts for all tables with one query, gather them by table name and compare them with
 * server_tables(), throwing a StoreError on a mismatch. A table the server does not report passes
 * both.
 */
#include "store/schema.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace garage {
namespace {

// A column of a table as the server holds it.
struct StoredColumn
{
    std::string name;
    std::string type;
    bool not_null;
    std::string identity; // "d" by default, "a" always, empty for none
    bool takes_a_value;   // an insert that leaves it out still fills it
    bool primary_key;     // the primary key is this column alone
};

// Changes ASCII capitals only and leaves every other byte as it is, whatever the locale:
// "Customers" gives "customers".
std::string in_small_letters(std::string_view name)
{
    std::string small(name);
    std::transform(small.begin(), small.end(), small.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    return small;
}

// How the server names the type it stores the column in.
std::string server_type(const Column& column, const SqlTexts& texts)
{
    switch (column.kind()) {
    case ColumnKind::whole:
        return in_small_letters(texts.whole);
    case ColumnKind::real:
        return in_small_letters(texts.real);
    case ColumnKind::text:
        break;
    }
    return "text";
}

// Gives each difference between the definition and the server's columns as a phrase; an empty list
// means the layout fits. Names are matched letter for letter, and the order of the server's
// columns plays no part.
std::vector<std::string> layout_differences(const TableSchema& table, const std::vector<StoredColumn>& stored,
                                            const SqlTexts& texts)
{
    std::vector<std::string> found;
    for (const Column& column : table.columns) {
        const auto held = std::find_if(stored.begin(), stored.end(),
                                       [&](const StoredColumn& c) { return c.name == column.name; });
        const std::string its = "its column " + std::string(column.name);
        if (held == stored.end()) {
            found.push_back("it has no column " + std::string(column.name));
            continue;
        }
        const std::string_view declaration = column.declaration;
        const bool issued = declaration == "{issued_id}";
        // Three spellings make a column the key: the two id placeholders, and a literal PRIMARY
        // KEY as in the settings table's "TEXT PRIMARY KEY".
        const bool key = issued || declaration == "{assigned_id}" ||
                         declaration.find("PRIMARY KEY") != std::string_view::npos;
        if (const std::string type = server_type(column, texts); held->type != type)
            found.push_back(its + " is " + held->type + ", not " + type);
        // A key must refuse NULL even where its declaration does not say so: "TEXT PRIMARY KEY"
        // sets not_null to true, so a stored column that takes NULL is reported.
        if (const bool not_null = key || declaration.find("NOT NULL") != std::string_view::npos;
            held->not_null != not_null)
            found.push_back(its + (not_null ? " allows NULL" : " does not allow NULL"));
        // Generated always, an identity refuses an insert that gives the identifier as it stands.
        if (issued && held->identity.empty())
            found.push_back(its + " is not an identity column");
        else if (issued && held->identity != "d")
            found.push_back(its + " is an identity column generated always, not by default");
        else if (!issued && !held->identity.empty())
            found.push_back(its + " is an identity column");
        // A key over id and a second column is refused as well, since it would let one id stand in
        // two rows.
        if (key && !held->primary_key)
            found.push_back("it has no primary key on " + std::string(column.name) + " alone");
    }
    // The loop above sees only the defined columns, so the server's own are looked at separately.
    // One that allows NULL or fills itself is let through.
    for (const StoredColumn& extra : stored) {
        const bool known = std::any_of(table.columns.begin(), table.columns.end(),
                                       [&](const Column& c) { return extra.name == c.name; });
        if (!known && extra.not_null && !extra.takes_a_value)
            found.push_back("it has a column " + extra.name +
                            " of its own that does not allow NULL and has no default");
    }
    return found;
}

// Joins the names with commas and no spaces, so that one bound parameter carries them all.
std::string table_names(const std::vector<const TableSchema*>& tables)
{
    std::string names;
    for (const TableSchema* table : tables)
        names.append(names.empty() ? "" : ",").append(table->name);
    return names;
}

} // namespace

// Looks only at how the declaration starts: "{real} NOT NULL" is real and "TEXT PRIMARY KEY" is
// text. The rest, {whole} and both id placeholders, falls through to whole, so a new placeholder
// of another type needs its own test here.
ColumnKind Column::kind() const
{
    const std::string_view type(declaration);
    if (type.starts_with("{real}"))
        return ColumnKind::real;
    if (type.starts_with("TEXT"))
        return ColumnKind::text;
    return ColumnKind::whole;
}

std::string TableSchema::column_list() const
{
    std::string list;
    for (const Column& column : columns)
        list += (list.empty() ? "" : ", ") + std::string(column.name);
    return list;
}

// Relies on the identifier being the first column; a table without columns must not get here, as
// front() needs one.
bool TableSchema::issues_ids() const
{
    return std::string_view(columns.front().declaration) == "{issued_id}";
}

// Joins the columns with their placeholders, such as "id {issued_id}, name TEXT NOT NULL", and
// passes them through texts.table for the engine's own types. The references come last, after all
// the columns and inside the same brackets.
std::string TableSchema::create_statement(const SqlTexts& texts) const
{
    std::string body;
    for (const Column& column : columns)
        body += (body.empty() ? "" : ", ") + std::string(column.name) + " " + column.declaration;
    std::string statement = "CREATE TABLE " + std::string(name) + " (" + texts.table(body);
    for (const Reference& reference : references)
        statement += texts.reference(reference.column, reference.table);
    return statement + ")";
}

// Built at the first call and kept until the program ends, so the pointers server_tables() takes
// into it stay valid. A table comes after those it refers to: invoice_items follows invoices and
// products.
const std::vector<TableSchema>& garage_tables()
{
    static const std::vector<TableSchema> tables = {
        {"customers",
         {{"id", "{issued_id}"},
          {"name", "TEXT NOT NULL"},
          {"address1", "TEXT NOT NULL"},
          {"address2", "TEXT NOT NULL"},
          {"postcode", "TEXT NOT NULL"},
          {"phone", "TEXT NOT NULL"}},
         {}},
        {"products",
         {{"id", "{issued_id}"},
          {"name", "TEXT NOT NULL"},
          {"cost_price", "{real} NOT NULL"},
          {"sale_price", "{real} NOT NULL"},
          {"stock", "{whole} NOT NULL"}},
         {}},
        {"invoices",
         {{"id", "{issued_id}"},
          {"customer_id", "{whole} NOT NULL"},
          {"date", "TEXT NOT NULL"},
          {"total", "{real} NOT NULL"},
          {"vat", "{real} NOT NULL"}},
         {{"customer_id", "customers"}}},
        {"invoice_items",
         {{"id", "{issued_id}"},
          {"invoice_id", "{whole} NOT NULL"},
          {"product_id", "{whole} NOT NULL"},
          {"quantity", "{whole} NOT NULL"},
          {"sale_price", "{real} NOT NULL"}},
         {{"invoice_id", "invoices"}, {"product_id", "products"}}},
        // A booking's id is the table's own: the next one is one more than the highest stored.
        {"bookings",
         {{"id", "{assigned_id}"},
          {"name", "TEXT NOT NULL"},
          {"date", "TEXT NOT NULL"},
          {"job_description", "TEXT NOT NULL"},
          {"contact", "TEXT NOT NULL"}},
         {}},
    };
    return tables;
}

// One object for the whole run: check_table_rights() recognises the settings table by its address,
// so a copy would not do.
const TableSchema& settings_table()
{
    static const TableSchema table = {
        "garage_settings", {{"key", "TEXT PRIMARY KEY"}, {"value", "TEXT NOT NULL"}}, {}};
    return table;
}

std::vector<const TableSchema*> server_tables()
{
    std::vector<const TableSchema*> tables;
    for (const TableSchema& table : garage_tables())
        tables.push_back(&table);
    tables.push_back(&settings_table());
    return tables;
}

// Gathers the differences of all the tables before it throws, so that one message names them all.
void check_table_layouts(Session& session)
{
    if (!*session.texts().table_layout)
        return;
    const std::vector<const TableSchema*> tables = server_tables();
    const std::string names = table_names(tables);
    std::map<std::string, std::vector<StoredColumn>> held;
    {
        // The block ends the statement before the comparison starts. Column 0 is the table's name,
        // and columns 1 to 6 fill StoredColumn by position, so the query and the struct must keep
        // the same order.
        auto columns = session.prepare(session.texts().table_layout);
        columns->bind(1, names);
        while (columns->step())
            held[std::string(columns->utf8(0))].push_back(
                {std::string(columns->utf8(1)), std::string(columns->utf8(2)), columns->whole(3) != 0,
                 std::string(columns->utf8(4)), columns->whole(5) != 0, columns->whole(6) != 0});
    }
    std::string refused;
    const auto refuse = [&](const std::string& name, const std::vector<std::string>& differences) {
        if (differences.empty())
            return;
        refused +=
            (refused.empty() ? "the table " : "; the table ") + name + " on the server has another layout: ";
        for (std::size_t i = 0; i < differences.size(); ++i)
            refused += (i == 0 ? "" : "; ") + differences[i];
    };
    for (const TableSchema* table : tables) {
        // An exact name settles the matter: with both "customers" and "Customers" on the server,
        // only the first is compared. Other spellings are looked for only when the exact one is
        // absent.
        if (const auto found = held.find(table->name); found != held.end()) {
            refuse(table->name, layout_differences(*table, found->second, session.texts()));
            continue;
        }
        // The statements name the table in small letters, which the server takes as another name
        // than one written with capitals.
        for (const auto& [name, columns] : held)
            if (in_small_letters(name) == table->name)
                refuse(name, {"its name is written with capitals, which the statements naming " +
                              std::string(table->name) + " do not reach"});
    }
    if (!refused.empty())
        throw StoreError(StoreFailure::other, refused);
}

void check_table_rights(Session& session, const std::string& server)
{
    if (!*session.texts().table_rights)
        return;
    struct Rights
    {
        bool read;
        bool insert;
        bool update;
        bool remove;
    };
    const std::vector<const TableSchema*> tables = server_tables();
    std::map<std::string, Rights> held;
    std::string role;
    {
        auto rights = session.prepare(session.texts().table_rights);
        rights->bind(1, table_names(tables));
        while (rights->step()) {
            // Repeated on each row and needed only for the message. A table is refused only when
            // it has a row, so the role is filled by then.
            role = rights->utf8(1);
            held[std::string(rights->utf8(0))] = {rights->whole(2) != 0, rights->whole(3) != 0,
                                                  rights->whole(4) != 0, rights->whole(5) != 0};
        }
    }
    for (const TableSchema* table : tables) {
        const auto found = held.find(table->name);
        // Without a row there are no rights to judge, which lets a server without the settings
        // table through.
        if (found == held.end())
            continue;
        // The settings are saved over, never deleted, by a desk.
        const bool deletes = table != &settings_table();
        const Rights& has = found->second;
        if (has.read && has.insert && has.update && (has.remove || !deletes))
            continue;
        // A missing right to read is named before the others: a role that may insert but not read
        // gets "may not read", and one that reads but may not update gets "may not change".
        throw StoreError(StoreFailure::other, "the database role " + role + " may not " +
                                                  (has.read ? "change" : "read") + " the table " +
                                                  table->name + " on " + server +
                                                  ". Ask the garage's database owner to grant it.");
    }
}

} // namespace garage
