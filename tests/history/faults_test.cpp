// The files a store may meet where its file should be: not a store, a damaged store, and one of
// a newer version, which is left exactly as it is.
#include "tests/history/store_fixture.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <iterator>
#include <thread>

namespace qm384::service::history::testing {
namespace {

std::string bytes_of(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const std::string &path, const std::string &bytes, std::streamoff at = 0) {
    std::fstream out(path, std::ios::binary | std::ios::in | std::ios::out);
    if (!out)
        out.open(path, std::ios::binary | std::ios::out);
    out.seekp(at);
    out << bytes;
}

void sql(const std::string &path, const std::string &statement) {
    sqlite3 *db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    sqlite3_close(db);
}

std::vector<std::string> moved_aside(const std::string &folder_file) {
    std::vector<std::string> out;
    const std::filesystem::path p(folder_file);
    for (const auto &e : std::filesystem::directory_iterator(p.parent_path()))
        if (e.path().filename().string().rfind(p.filename().string() + ".damaged-", 0) == 0)
            out.push_back(e.path().string());
    return out;
}

const std::vector<StoreConverter> one = {{"bench-a", {}}};

std::vector<Given> some(std::int64_t n) {
    std::vector<Given> out;
    for (std::int64_t i = 0; i < n; ++i)
        out.push_back({0, 1780311598LL * second_ns + i * 100'000'000LL, {1, 2, 3, 4, 5, 6, 7, 8}});
    return out;
}

struct Case {
    const char *name;
    void (*make)(const std::string &path); // what lies there before the store opens
};

const Case moved_cases[] = {
    {"text", [](const std::string &p) { write_bytes(p, "temperature,pressure\n1,2\n"); }},
    {"short", [](const std::string &p) { write_bytes(p, "SQLite"); }},
    {"someone-elses-database",
     [](const std::string &p) { sql(p, "CREATE TABLE t(x); INSERT INTO t VALUES(1);"); }},
    // A store of ours whose pages after the first were overwritten.
    {"damaged",
     [](const std::string &p) {
         write_all(p, one, some(2000));
         write_bytes(p, std::string(3 * 4096, '\x5a'), 4096);
     }},
};

class MovedAside : public ::testing::TestWithParam<Case> {};

TEST_P(MovedAside, AndANewStoreBegun) {
    Folder folder;
    const std::string path = folder.file("history.sqlite");
    GetParam().make(path);
    const std::string before = bytes_of(path);
    const StoreLife life = write_all(path, one, some(3));
    EXPECT_NE(life.journal.find("was not a qm384 history store, or was damaged: moved aside to"),
              std::string::npos)
        << life.journal;
    const std::vector<std::string> aside = moved_aside(path);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(bytes_of(aside[0]), before);
    std::string why;
    const std::optional<Reader> reader = Reader::open(path, why);
    ASSERT_TRUE(reader) << why;
    EXPECT_EQ(all_raw(*reader, "bench-a").size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Files, MovedAside, ::testing::ValuesIn(moved_cases), [](const auto &info) {
    std::string n = info.param.name;
    std::replace(n.begin(), n.end(), '-', '_');
    return n;
});

TEST(Store, RefusesANewerVersionsStoreAndLeavesItAsItIs) {
    Folder folder;
    const std::string path = folder.file("history.sqlite");
    write_all(path, one, some(5));
    sql(path, "PRAGMA user_version = 2");
    const std::string before = bytes_of(path);
    std::ostringstream journal;
    {
        StoreSettings settings = keep_everything();
        settings.path = path;
        Store store(settings, one, journal);
        store.add(0, sample_of(some(1)[0]));
        const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (store.status().problem.empty() && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const StoreStatus status = store.status();
        EXPECT_FALSE(status.writing);
        EXPECT_NE(status.problem.find("written by a newer qm384 (store version 2"),
                  std::string::npos)
            << status.problem;
    }
    EXPECT_NE(journal.str().find("newer qm384"), std::string::npos);
    EXPECT_EQ(bytes_of(path), before);
    EXPECT_TRUE(moved_aside(path).empty());
    // Nothing waits to be written into it either.
    EXPECT_TRUE(!std::filesystem::exists(path + "-wal") ||
                std::filesystem::file_size(path + "-wal") == 0);
}

TEST(Store, KeepsAStoreOfItsOwnAsItIs) {
    Folder folder;
    const std::string path = folder.file("history.sqlite");
    write_all(path, one, some(5));
    const StoreLife life = write_all(path, one, some(8));
    EXPECT_EQ(life.journal, "");
    EXPECT_TRUE(moved_aside(path).empty());
    std::string why;
    const std::optional<Reader> reader = Reader::open(path, why);
    ASSERT_TRUE(reader) << why;
    // The same times again are the same readings: kept once.
    EXPECT_EQ(all_raw(*reader, "bench-a").size(), 8u);
}

} // namespace
} // namespace qm384::service::history::testing
