#pragma once

#include "store/settings_rows.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace garage {

class Store;

// Why a copy stopped; nothing was committed on the target.
class CopyFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Copies every row of the working directory's invoice_app.db into the empty PostgreSQL database of
// target_uri, in one transaction there, creating the five tables where they are missing. The file
// is opened read-only and read in one read transaction. Identifiers stay as they are and the
// server's sequences continue past the highest the file ever issued. Before committing, every
// table's row count and checksum are compared on both sides. The garage's settings go into the
// server's settings table in the same transaction. Progress and the figures go to out.
void copy_database_to(const Store& from, const Store& to, std::ostream& out,
                      const SettingsRows& settings = {});

} // namespace garage
