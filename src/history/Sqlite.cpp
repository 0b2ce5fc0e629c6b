// RAII helpers over libsqlite3 (see Sqlite.h).
#include "history/Sqlite.h"

namespace svk::history::sql {

// Always throws. The detail joins what was being done with SQLite's message and its extended code.
// A null db gives "no database" and code 0.
void fail(sqlite3* db, std::string_view what) {
    ErrorText t;
    t.failure = HistoryFailure::DatabaseUnusable;
    t.detail = std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database") + " (code " +
               std::to_string(db ? sqlite3_extended_errcode(db) : 0) + ")";
    throw HistoryError(std::move(t));
}

void exec(sqlite3* db, const char* sqlText) {
    char* err = nullptr;
    // The error text from sqlite3_exec is freed unused. fail reads the message through
    // sqlite3_errmsg, and only the first 60 characters of the SQL are kept.
    if (sqlite3_exec(db, sqlText, nullptr, nullptr, &err) != SQLITE_OK) {
        std::string what = std::string(sqlText).substr(0, 60);
        sqlite3_free(err);
        fail(db, what);
    }
}

Statement::Statement(sqlite3* db, const char* sqlText) : db_(db) {
    // A length of -1 reads the SQL up to its terminating NUL. A failed prepare throws from the
    // constructor, so the destructor does not run.
    if (sqlite3_prepare_v2(db, sqlText, -1, &stmt_, nullptr) != SQLITE_OK)
        fail(db, std::string("prepare ") + std::string(sqlText).substr(0, 60));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement& Statement::bind(int index, std::int64_t v) {
    if (sqlite3_bind_int64(stmt_, index, v) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, double v) {
    if (sqlite3_bind_double(stmt_, index, v) != SQLITE_OK) fail(db_, "bind");
    return *this;
}

Statement& Statement::bind(int index, std::string_view v) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view may go away after the call. The
    // explicit size means no terminating NUL is needed.
    if (sqlite3_bind_text(stmt_, index, v.data(), int(v.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        fail(db_, "bind");
    return *this;
}

bool Statement::step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any code other than a row or done, such as a busy or locked database, throws.
    fail(db_, std::string("step ") + std::string(sqlite3_sql(stmt_)).substr(0, 60));
}

void Statement::reset() {
    // The bindings are cleared after the reset, so a parameter not bound again reads as NULL
    // rather than its previous value.
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

std::string Statement::text(int col) const {
    // A NULL column reads as an empty string, the same as empty text; isNull tells them apart. The
    // length is taken after sqlite3_column_text so it matches the text form.
    const auto* p = sqlite3_column_text(stmt_, col);
    return p ? std::string(reinterpret_cast<const char*>(p),
                           std::size_t(sqlite3_column_bytes(stmt_, col)))
             : std::string();
}

} // namespace svk::history::sql
