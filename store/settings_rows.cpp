/*
 * Keeps the garage's settings as key and value rows of garage_settings and turns such rows into
 * settings-file lines. The two functions that take a Store give up early for the embedded one,
 * then open a session and look for the table before they call the row helpers, which count on it
 * being there.
 */
#include "store/settings_rows.h"

#include "store/schema.h"
#include "store/store_choice.h"

namespace garage {

std::string settings_lines(const SettingsRows& rows)
{
    std::string text;
    for (const auto& [key, value] : rows)
        text.append(key).append(": ").append(value).append("\n");
    return text;
}

bool has_settings_table(Session& session)
{
    auto exists = session.prepare(session.texts().table_exists);
    exists->bind(1, settings_table().name);
    return exists->step();
}

SettingsRows read_settings_rows(Session& session)
{
    // The order text follows "key" directly, so one that is not empty must bring its own leading
    // space.
    auto rows = session.prepare("SELECT key, value FROM garage_settings ORDER BY key" +
                                std::string(session.texts().text_order));
    SettingsRows read;
    while (rows->step())
        read.emplace_back(std::string(rows->utf8(0)), std::string(rows->utf8(1)));
    return read;
}

void write_settings_rows(Session& session, const SettingsRows& rows)
{
    // Prepared once and run again for each row; when a key comes twice, the later value stays.
    auto write = session.prepare("INSERT INTO garage_settings (key, value) VALUES (?1, ?2) "
                                 "ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    for (const auto& [key, value] : rows) {
        write->reset();
        write->bind(1, key);
        write->bind(2, value);
        write->run();
    }
}

std::optional<SettingsRows> server_settings(const Store& store)
{
    if (!store.on_server())
        return std::nullopt;
    const auto session = store.open();
    if (!has_settings_table(*session))
        return std::nullopt;
    return read_settings_rows(*session);
}

bool save_server_settings(const Store& store, const SettingsRows& rows)
{
    if (!store.on_server())
        return false;
    const auto session = store.open();
    // The commit is reached only after every row is written, so a failure part-way commits none of
    // them.
    Transaction transaction(*session);
    if (!has_settings_table(*session))
        return false;
    write_settings_rows(*session, rows);
    transaction.commit();
    return true;
}

} // namespace garage
