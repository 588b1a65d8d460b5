#include "service/history/schema.h"

#include "service/history/tiers.h"

#include <array>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace qm384::service::history {
namespace {

// "Q384" in the header's application id: a store of ours, not just any SQLite file.
constexpr std::int64_t application_id = 0x51333834;

enum class FileKind { none, ours, newer, foreign };

// Read-only (the journal beside it counts: after a kill the header may be there alone), so that
// a newer store is never opened for writing.
FileKind kind_of(const std::string &path, std::int64_t &version) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return FileKind::none;
    std::array<char, 16> magic{};
    in.read(magic.data(), magic.size());
    if (in.gcount() > 0 &&
        (in.gcount() < 16 || std::memcmp(magic.data(), "SQLite format 3", 16) != 0))
        return FileKind::foreign;
    DbError error;
    const Database db = Database::open(path, true, error);
    std::int64_t id = 0, tables = 0;
    if (!error)
        error = db.integer("PRAGMA application_id", id);
    if (!error)
        error = db.integer("PRAGMA user_version", version);
    if (!error)
        error = db.integer("SELECT count(*) FROM sqlite_master", tables);
    if (error)
        return FileKind::foreign;
    if (id == 0 && version == 0 && tables == 0)
        return FileKind::none;
    if (id != application_id)
        return FileKind::foreign;
    return version > store_version ? FileKind::newer : FileKind::ours;
}

std::string utc_stamp() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &now);
#else
    gmtime_r(&now, &tm);
#endif
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
    return text;
}

// The file and its journal beside it, under a name that says why; "" when it could not be.
std::string move_aside(const std::string &path) {
    const std::string aside = path + ".damaged-" + utc_stamp();
    std::error_code error;
    std::filesystem::rename(path, aside, error);
    if (error)
        return "";
    for (const char *suffix : {"-wal", "-shm"}) {
        std::error_code ignored;
        if (std::filesystem::exists(path + suffix, ignored))
            std::filesystem::rename(path + suffix, aside + suffix, ignored);
    }
    return aside;
}

std::string create_sql() {
    const std::string values = channel_columns("ch");
    std::string sql = "CREATE TABLE IF NOT EXISTS converter(id INTEGER PRIMARY KEY, name TEXT NOT "
                      "NULL UNIQUE);"
                      "CREATE TABLE IF NOT EXISTS channel(converter INTEGER NOT NULL, channel "
                      "INTEGER NOT NULL, name TEXT NOT NULL, unit TEXT NOT NULL, gain REAL NOT "
                      "NULL, offset REAL NOT NULL, decimals INTEGER NOT NULL, PRIMARY "
                      "KEY(converter, channel)) WITHOUT ROWID;"
                      "CREATE TABLE IF NOT EXISTS raw(converter INTEGER NOT NULL, time INTEGER NOT "
                      "NULL, uncertainty_us INTEGER NOT NULL, status INTEGER NOT NULL, error "
                      "INTEGER NOT NULL, " +
                      values + ", PRIMARY KEY(converter, time)) WITHOUT ROWID;";
    for (Tier tier : bucket_tiers)
        sql += std::string("CREATE TABLE IF NOT EXISTS ") + tier_table(tier) +
               "(converter INTEGER NOT NULL, start INTEGER NOT NULL, count INTEGER NOT NULL, " +
               channel_columns("min") + ", " + channel_columns("mean") + ", " +
               channel_columns("max") + ", PRIMARY KEY(converter, start)) WITHOUT ROWID;";
    return sql + "PRAGMA application_id = " + std::to_string(application_id) +
           "; PRAGMA user_version = " + std::to_string(store_version) + ";";
}

bool intact(Database &db) {
    DbError error;
    Statement check = db.prepare("PRAGMA quick_check", error);
    if (error || !check.step())
        return false;
    const bool ok = check.text(0) == "ok";
    check.run();
    return ok && !check.error();
}

// SQLite's words for a file that it cannot take as a database.
bool damaged(const DbError &e) {
    return e.code == 11 /* SQLITE_CORRUPT */ || e.code == 26 /* SQLITE_NOTADB */;
}

} // namespace

std::string channel_columns(const char *prefix) {
    std::string out;
    for (int k = 1; k <= 8; ++k)
        out += (k > 1 ? ", " : "") + std::string(prefix) + std::to_string(k);
    return out;
}

OpenedStore open_store(const std::string &path) {
    OpenedStore out;
    std::int64_t version = 0;
    const FileKind kind = kind_of(path, version);
    if (kind == FileKind::newer) {
        out.refusal = "the history " + path + " was written by a newer qm384 (store version " +
                      std::to_string(version) + "; this one writes " +
                      std::to_string(store_version) +
                      "): it is left as it is; run that version, or give [serve] history another "
                      "file";
        out.final = true;
        return out;
    }
    bool aside = kind == FileKind::foreign;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (aside) {
            const std::string moved = move_aside(path);
            if (moved.empty()) {
                out.refusal = "the history " + path +
                              " is not a qm384 history store, or is damaged, and cannot be moved "
                              "aside: move it away yourself";
                out.final = true;
                return out;
            }
            out.note = "the history " + path +
                       " was not a qm384 history store, or was damaged: moved aside to " + moved +
                       "; a new one is begun";
        }
        DbError error;
        out.db = Database::open(path, false, error);
        if (!error && !intact(out.db))
            error = {11, "the check of the file failed"};
        if (!error)
            error = out.db.exec("PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;");
        if (!error)
            error = out.db.exec(create_sql());
        if (!error)
            return out;
        out.db.close();
        if (!damaged(error) || aside) {
            out.refusal = "cannot open the history " + path + ": " + error.message;
            return out;
        }
        aside = true;
    }
    return out;
}

} // namespace qm384::service::history
