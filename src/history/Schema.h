// The history database's tables and their migrations, numbered by SQLite's
// user_version (internal to the history module).
#pragma once

#include <sqlite3.h>

namespace svk::history::schema {

// The version this program writes.
int latestVersion();
// The file's version (0 for a new, empty file).
int versionOf(sqlite3* db);
// Brings the file from its version to latestVersion(), one step per
// transaction, and returns the version it found. Throws HistoryError for a
// file newer than this program.
int migrate(sqlite3* db);

} // namespace svk::history::schema
