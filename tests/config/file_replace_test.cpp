// replace_file against the real file system: what a second writer, a link or a mode does to a
// replacement, and what is left in the folder afterwards.
#include "config/file_replace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace qm384::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string read(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path &p, const std::string &text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}

std::vector<std::string> names_in(const fs::path &folder) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileReplace : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qm384-replace-" +
                  std::to_string(std::hash<std::thread::id>()(std::this_thread::get_id())) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        file = folder / "qm384.toml";
        write(file, "old\n");
    }
    void TearDown() override {
        std::error_code e;
        fs::permissions(file, fs::perms::owner_all, fs::perm_options::add, e);
        fs::remove_all(folder, e);
    }
    fs::path folder, file;
};

auto to(const std::string &text) {
    return [text](const std::string &) { return text; };
}

std::string message_of(const std::function<void()> &f) {
    try {
        f();
    } catch (const Error &e) {
        return e.what();
    }
    return "";
}

TEST_F(FileReplace, GivesEditTheOldTextAndLeavesOnlyTheNewFile) {
    std::string seen;
    replace_file(file.string(), [&](const std::string &now) {
        seen = now;
        return std::string("new\n");
    });
    EXPECT_EQ(seen, "old\n");
    EXPECT_EQ(read(file), "new\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"qm384.toml"});
}

TEST_F(FileReplace, AnEditThatThrowsChangesNothing) {
    EXPECT_EQ(message_of([&] {
                  replace_file(file.string(),
                               [](const std::string &) -> std::string { throw Error("no"); });
              }),
              "no");
    EXPECT_EQ(read(file), "old\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"qm384.toml"});
}

// A second replacement waits for the first and sees its text: neither is lost.
TEST_F(FileReplace, ASecondReplacementWaitsForTheFirstAndReadsItsText) {
    std::atomic<bool> first_inside{false}, release{false};
    std::thread first([&] {
        replace_file(file.string(), [&](const std::string &now) {
            first_inside = true;
            while (!release)
                std::this_thread::sleep_for(1ms);
            return now + "first\n";
        });
    });
    while (!first_inside)
        std::this_thread::sleep_for(1ms);
    std::atomic<bool> second_done{false};
    std::string second_saw;
    std::thread second([&] {
        replace_file(file.string(), [&](const std::string &now) {
            second_saw = now;
            return now + "second\n";
        });
        second_done = true;
    });
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(second_done) << "the second replacement did not wait for the first";
    release = true;
    first.join();
    second.join();
    EXPECT_EQ(second_saw, "old\nfirst\n");
    EXPECT_EQ(read(file), "old\nfirst\nsecond\n");
}

// Someone reading the file as it is replaced (the service reading its configuration) holds the
// rename up for a moment on Windows, never fails it, and reads the old text whole.
TEST_F(FileReplace, AReaderAtTheMomentOfTheRenameHoldsItUpAndReadsTheOldText) {
    std::atomic<bool> reading{false};
    std::string reader_saw;
    std::thread reader;
    const std::string said = message_of([&] {
        replace_file(file.string(), [&](const std::string &) {
            reader = std::thread([&] {
                std::ifstream in(file, std::ios::binary);
                reading = true;
                std::this_thread::sleep_for(300ms);
                std::ostringstream text;
                text << in.rdbuf();
                reader_saw = text.str();
            });
            while (!reading)
                std::this_thread::sleep_for(1ms);
            return std::string("new\n");
        });
    });
    if (reader.joinable())
        reader.join();
    EXPECT_EQ(said, "");
    EXPECT_EQ(reader_saw, "old\n");
    EXPECT_EQ(read(file), "new\n");
    EXPECT_EQ(names_in(folder), std::vector<std::string>{"qm384.toml"});
}

// Written in place or replaced by a rename, as editors save: no save is lost unawares. Either the
// save goes through and the replacement is refused, or (Windows, which lets nobody else write
// the file while it is held) the save fails where the editor sees it.
TEST_F(FileReplace, AFileChangedAfterTheReadIsLeftAsItIs) {
    for (const bool by_rename : {false, true}) {
        write(file, "old\n");
        bool saved = false;
        const std::string said = message_of([&] {
            replace_file(file.string(), [&](const std::string &) {
                std::this_thread::sleep_for(20ms); // a later time stamp
                std::error_code e;
                if (by_rename) {
                    write(folder / "saved", "the editor's\n");
                    fs::rename(folder / "saved", file, e);
                    fs::remove(folder / "saved", e);
                    saved = !fs::exists(folder / "saved") && read(file) == "the editor's\n";
                } else {
                    std::ofstream out(file, std::ios::binary | std::ios::trunc);
                    out << "the editor's\n";
                    out.close();
                    saved = static_cast<bool>(out);
                }
                return std::string("new\n");
            });
        });
        if (saved) {
            EXPECT_NE(said.find("changed since it was read; nothing written"), std::string::npos)
                << by_rename << ": " << said;
            EXPECT_EQ(read(file), "the editor's\n") << by_rename;
        } else {
            EXPECT_EQ(said, "") << by_rename;
            EXPECT_EQ(read(file), "new\n") << by_rename;
        }
        EXPECT_EQ(names_in(folder), std::vector<std::string>{"qm384.toml"}) << by_rename;
    }
}

TEST_F(FileReplace, AMissingFileIsRefusedOrMadeAsAsked) {
    const fs::path missing = folder / "announced";
    EXPECT_NE(message_of([&] { replace_file(missing.string(), to("x")); }), "");
    EXPECT_FALSE(fs::exists(missing));
    std::string seen = "?";
    replace_file(
        missing.string(),
        [&](const std::string &now) {
            seen = now;
            return std::string("made\n");
        },
        Missing::create);
    EXPECT_EQ(seen, "");
    EXPECT_EQ(read(missing), "made\n");
}

#ifndef _WIN32
mode_t mode_of(const fs::path &p) {
    struct stat s;
    lstat(p.c_str(), &s);
    return s.st_mode & 07777;
}

// A link planted under any fixed name beside the file cannot redirect the write, and the new
// file has the old one's mode from its first byte on.
TEST_F(FileReplace, KeepsTheModeAndFollowsNoLinkBesideTheFile) {
    const fs::path victim = folder / "victim";
    write(victim, "secret\n");
    chmod(victim.c_str(), 0600);
    for (const char *planted : {"qm384.toml.qm384-new", ".qm384.toml.new", "qm384.toml.new"})
        fs::create_symlink(victim, folder / planted);
    chmod(file.c_str(), 0640);
    replace_file(file.string(), to("new\n"));
    EXPECT_EQ(read(file), "new\n");
    EXPECT_EQ(mode_of(file), 0640u);
    EXPECT_EQ(read(victim), "secret\n");
    EXPECT_EQ(mode_of(victim), 0600u);
}

TEST_F(FileReplace, ALinkedFileIsWrittenThroughAndTheLinkStays) {
    fs::create_directories(folder / "real");
    const fs::path target = folder / "real" / "qm384.toml";
    write(target, "old\n");
    fs::remove(file);
    fs::create_symlink(target, file);
    std::string seen;
    replace_file(file.string(), [&](const std::string &now) {
        seen = now;
        return std::string("new\n");
    });
    EXPECT_EQ(seen, "old\n");
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_EQ(read(target), "new\n");
    EXPECT_EQ(names_in(folder / "real"), std::vector<std::string>{"qm384.toml"});
}

// Also as root, who could write it: the mode says it is not to change.
TEST_F(FileReplace, AReadOnlyFileIsRefused) {
    chmod(file.c_str(), 0444);
    const std::string said = message_of([&] { replace_file(file.string(), to("new\n")); });
    EXPECT_NE(said.find(file.string() + ": "), std::string::npos) << said;
    EXPECT_NE(said.find("nothing written"), std::string::npos) << said;
    EXPECT_EQ(read(file), "old\n");
    EXPECT_EQ(mode_of(file), 0444u);
}

TEST_F(FileReplace, WhatIsNoRegularFileIsRefused) {
    const fs::path fifo = folder / "fifo";
    mkfifo(fifo.c_str(), 0600);
    const std::string said = message_of([&] { replace_file(fifo.string(), to("new\n")); });
    EXPECT_NE(said.find("not a regular file"), std::string::npos) << said;
    EXPECT_NE(message_of([&] { replace_file(folder.string(), to("new\n")); }), "");
    EXPECT_TRUE(fs::is_directory(folder));
}
#endif

} // namespace
} // namespace qm384::config
