// Thin RAII helpers over libsqlite3 for the history module (internal).
// Every failure throws HistoryError with SQLite's message as the detail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sqlite3.h>

#include "history/HistoryError.h"

namespace svk::history::sql {

[[noreturn]] void fail(sqlite3* db, std::string_view what);

void exec(sqlite3* db, const char* sqlText);

class Statement {
public:
    Statement(sqlite3* db, const char* sqlText);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t v);
    Statement& bind(int index, int v) { return bind(index, std::int64_t(v)); }
    Statement& bind(int index, double v);
    Statement& bind(int index, std::string_view v);
    Statement& bindNull(int index);
    // True while there is a row; false when done.
    bool step();
    void reset();
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }
    int integer(int col) const { return sqlite3_column_int(stmt_, col); }
    double real(int col) const { return sqlite3_column_double(stmt_, col); }
    bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }
    std::string text(int col) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

} // namespace svk::history::sql
