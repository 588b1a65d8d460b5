// A COM number is pinned to the /dev/serial/by-id link of the device it opened,
// so that a replugged adapter, which may come back as another ttyUSB, is found.
#include "stable_device.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using qm384::cli::stable_device_path;

class ByIdDir : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qm384-by-id-XXXXXX";
        root = mkdtemp(tmpl);
        fs::create_directories(root / "serial/by-id");
        for (const char *node : {"ttyUSB0", "ttyUSB1"})
            std::ofstream(root / node).put('\n');
    }
    void TearDown() override { fs::remove_all(root); }
    void link(const std::string &name, const std::string &target) {
        fs::create_symlink(target, root / "serial/by-id" / name);
    }
    std::string by_id() const { return (root / "serial/by-id").string(); }
    fs::path root;
};

TEST_F(ByIdDir, FindsTheLinkThatLeadsToTheDevice) {
    link("usb-FTDI_A-if00-port0", "../../ttyUSB0");
    link("usb-FTDI_B-if00-port0", "../../ttyUSB1");
    const struct {
        std::string device, expected;
    } cases[] = {
        {(root / "ttyUSB1").string(), by_id() + "/usb-FTDI_B-if00-port0"},
        {(root / "ttyUSB0").string(), by_id() + "/usb-FTDI_A-if00-port0"},
        // Given by its link already: the same link.
        {by_id() + "/usb-FTDI_A-if00-port0", by_id() + "/usb-FTDI_A-if00-port0"},
        {(root / "ttyUSB9").string(), ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(stable_device_path(c.device, by_id()), c.expected) << c.device;
}

TEST_F(ByIdDir, NoLinkAndNoDirectoryGiveNothing) {
    EXPECT_EQ(stable_device_path((root / "ttyUSB0").string(), by_id()), "");
    EXPECT_EQ(stable_device_path((root / "ttyUSB0").string(), (root / "none").string()), "");
}

} // namespace
