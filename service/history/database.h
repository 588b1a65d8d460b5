// A thin hold on SQLite: a connection and its prepared statements that close themselves, and
// errors as values (the code and SQLite's words for it).
#pragma once

#include <cstdint>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

namespace qm384::service::history {

struct DbError {
    int code = 0; // SQLite's primary result code; 0: none
    std::string message;
    explicit operator bool() const { return code != 0; }
};

class Statement {
  public:
    Statement() = default;
    Statement(sqlite3 *db, const std::string &sql, DbError &error);
    ~Statement();
    Statement(Statement &&other) noexcept;
    Statement &operator=(Statement &&other) noexcept;

    // Binds are 1-based, as SQLite counts.
    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, double value);
    Statement &bind_null(int index);
    Statement &bind(int index, const std::string &value);
    // True while there is a row; at the end (or on an error, kept in error()) false and reset.
    bool step();
    // Runs to the end and resets; the error, if any.
    DbError run();
    std::int64_t integer(int column) const;
    double real(int column) const;
    std::string text(int column) const;
    bool is_null(int column) const;
    const DbError &error() const { return error_; }

  private:
    sqlite3_stmt *stmt_ = nullptr;
    DbError error_;
};

class Database {
  public:
    // read_only: never writes the file, nor makes it when it is not there.
    static Database open(const std::string &path, bool read_only, DbError &error);
    Database() = default;
    ~Database();
    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;

    bool is_open() const { return db_ != nullptr; }
    DbError exec(const std::string &sql);
    Statement prepare(const std::string &sql, DbError &error) const;
    // A one-value query (a PRAGMA, a count); nothing on an error.
    DbError integer(const std::string &sql, std::int64_t &out) const;
    DbError last_error() const;
    void close();

  private:
    explicit Database(sqlite3 *db) : db_(db) {}
    sqlite3 *db_ = nullptr;
};

} // namespace qm384::service::history
