#include "service/history/database.h"

#include <sqlite3.h>

#include <utility>

namespace qm384::service::history {
namespace {

DbError error_of(sqlite3 *db, int code) {
    if (code == SQLITE_OK || code == SQLITE_DONE || code == SQLITE_ROW)
        return {};
    return {code & 0xff, db ? sqlite3_errmsg(db) : sqlite3_errstr(code)};
}

} // namespace

Statement::Statement(sqlite3 *db, const std::string &sql, DbError &error) {
    error = error_of(
        db, sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr));
}

Statement::~Statement() {
    sqlite3_finalize(stmt_);
}

Statement::Statement(Statement &&other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), error_(std::move(other.error_)) {}

Statement &Statement::operator=(Statement &&other) noexcept {
    std::swap(stmt_, other.stmt_);
    std::swap(error_, other.error_);
    return *this;
}

Statement &Statement::bind(int index, std::int64_t value) {
    sqlite3_bind_int64(stmt_, index, value);
    return *this;
}

Statement &Statement::bind(int index, double value) {
    sqlite3_bind_double(stmt_, index, value);
    return *this;
}

Statement &Statement::bind_null(int index) {
    sqlite3_bind_null(stmt_, index);
    return *this;
}

Statement &Statement::bind(int index, const std::string &value) {
    sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
    return *this;
}

bool Statement::step() {
    const int code = sqlite3_step(stmt_);
    if (code == SQLITE_ROW)
        return true;
    error_ = error_of(sqlite3_db_handle(stmt_), code);
    sqlite3_reset(stmt_);
    return false;
}

DbError Statement::run() {
    while (step()) {
    }
    return error_;
}

std::int64_t Statement::integer(int column) const {
    return sqlite3_column_int64(stmt_, column);
}

double Statement::real(int column) const {
    return sqlite3_column_double(stmt_, column);
}

std::string Statement::text(int column) const {
    const unsigned char *t = sqlite3_column_text(stmt_, column);
    return t ? reinterpret_cast<const char *>(t) : "";
}

bool Statement::is_null(int column) const {
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

Database Database::open(const std::string &path, bool read_only, DbError &error) {
    sqlite3 *db = nullptr;
    const int flags =
        (read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
        SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    error = error_of(db, code);
    if (error) {
        sqlite3_close(db);
        return {};
    }
    sqlite3_extended_result_codes(db, 0);
    // A reader beside the writer waits for it rather than failing at once.
    sqlite3_busy_timeout(db, 2000);
    return Database(db);
}

Database::~Database() {
    close();
}

Database::Database(Database &&other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

Database &Database::operator=(Database &&other) noexcept {
    std::swap(db_, other.db_);
    return *this;
}

DbError Database::exec(const std::string &sql) {
    return error_of(db_, sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr));
}

Statement Database::prepare(const std::string &sql, DbError &error) const {
    return Statement(db_, sql, error);
}

DbError Database::integer(const std::string &sql, std::int64_t &out) const {
    DbError error;
    Statement s = prepare(sql, error);
    if (error)
        return error;
    if (s.step()) {
        out = s.integer(0);
        s.run();
    }
    return s.error();
}

DbError Database::last_error() const {
    return error_of(db_, sqlite3_errcode(db_));
}

void Database::close() {
    sqlite3_close_v2(std::exchange(db_, nullptr));
}

} // namespace qm384::service::history
