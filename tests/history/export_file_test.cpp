// An export's new file: made only where nothing is, and put in place only once whole.
#include "service/history/export_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace qm384::service::history {
namespace {

namespace fs = std::filesystem;

std::string text_of(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void close_descriptor(int fd) {
#ifdef _WIN32
    ::_close(fd);
#else
    ::close(fd);
#endif
}

class ExportFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder = fs::temp_directory_path() /
                 ("qm384-export-file-" +
                  std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder);
        std::ofstream(folder / "old") << "old text";
    }
    void TearDown() override { fs::remove_all(folder); }
    std::size_t entries() const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
    }
    fs::path folder;
};

TEST_F(ExportFile, AWholeExportReplacesTheFileAndAFailedOneLeavesItAndNothingElse) {
    const std::string target = (folder / "old").string();
    EXPECT_EQ(export_in_place(target,
                              [](const std::string &part) {
                                  std::ofstream(part) << "half";
                                  return std::string("cannot read the history: gone");
                              }),
              "cannot read the history: gone");
    EXPECT_EQ(text_of(target), "old text");
    EXPECT_EQ(entries(), 1u);
    EXPECT_EQ(export_in_place(target,
                              [&](const std::string &part) {
                                  EXPECT_EQ(part.rfind(target + ".part-", 0), 0u);
                                  std::ofstream(part) << "new text";
                                  return std::string();
                              }),
              "");
    EXPECT_EQ(text_of(target), "new text");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(ExportFile, ANewFileIsNeverOneThatIsThereAlready) {
    EXPECT_EQ(create_new_file((folder / "old").string()), -1);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(text_of(folder / "old"), "old text");
    const int fd = create_new_file((folder / "new").string());
    ASSERT_GE(fd, 0);
    close_descriptor(fd);
    EXPECT_TRUE(fs::is_regular_file(folder / "new"));
}

#ifndef _WIN32
TEST_F(ExportFile, ANewFileIsNeverMadeThroughALink) {
    fs::create_symlink(folder / "elsewhere", folder / "planted");
    EXPECT_EQ(create_new_file((folder / "planted").string()), -1);
    EXPECT_FALSE(fs::exists(folder / "elsewhere"));
    fs::create_symlink(folder / "old", folder / "to-old");
    EXPECT_EQ(create_new_file((folder / "to-old").string()), -1);
    EXPECT_EQ(text_of(folder / "old"), "old text");
}
#endif

} // namespace
} // namespace qm384::service::history
