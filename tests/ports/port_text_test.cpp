// Each case of the shared table of port text: what the tool and the configuration file make of
// it. The Python package reads the same table.
#include "acquisition/port_argument.h"
#include "config/config.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
namespace config = qm384::config;
using nlohmann::json;

json table() {
    std::ifstream in(QM384_PORT_TEXT_CASES);
    return json::parse(in);
}

std::string filled(std::string text, const fs::path &folder) {
    for (const auto &[mark, value] :
         {std::pair<std::string, std::string>{"{folder}", folder.string()},
          {"{parent}", folder.parent_path().string()}}) {
        const std::size_t at = text.find(mark);
        if (at != std::string::npos)
            text.replace(at, mark.size(), value);
    }
    return text;
}

class PortText : public ::testing::TestWithParam<std::size_t> {
  protected:
    void SetUp() override {
        folder =
            fs::temp_directory_path() /
            ("qm384-port-text-" + std::to_string(::getpid()) + "-" + std::to_string(GetParam())) /
            "conf";
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder.parent_path()); }

    // The file of two converters, the second's port given as `port`.
    config::Config with_port(const std::string &port) {
        const fs::path file = folder / "qm384.toml";
        std::ofstream(file) << "[[converter]]\nname = \"bench-a\"\nport = \"COM4\"\n\n"
                               "[[converter]]\nname = \"bench-b\"\nport = "
                            << json(port).dump() << "\n";
        return config::load_config(file.string());
    }

    fs::path folder;
};

TEST_P(PortText, IsANumberAPathAConverterOrRefused) {
    const json c = table()["cases"][GetParam()];
    const std::set<std::string> fields = {"text",    "number",  "path",
                                          "refused", "in_file", "converter"};
    for (const auto &[key, value] : c.items())
        ASSERT_EQ(fields.count(key), 1u) << "a field this runner does not know: " << key;
    const std::string text = c["text"];
    SCOPED_TRACE("port text \"" + text + "\"");
    if (c.contains("converter")) {
        const config::Config file = with_port("/dev/ttyUSB1");
        const config::Converter *found = config::find_converter(file, text);
        if (c["converter"].is_null()) {
            EXPECT_EQ(found, nullptr);
            return;
        }
        ASSERT_NE(found, nullptr) << "no converter";
        EXPECT_EQ(found->name, c["converter"].get<std::string>());
        return;
    }
    std::string given = text;
    if (c.value("in_file", false))
        given = with_port(text).converters[1].port;
    const std::optional<qm384::acquisition::PortArgument> port =
        qm384::acquisition::parse_port(given);
    if (c.value("refused", false)) {
        EXPECT_FALSE(port.has_value());
        return;
    }
    ASSERT_TRUE(port.has_value());
    if (c.contains("number")) {
        EXPECT_EQ(port->number, c["number"].get<int>());
        EXPECT_EQ(port->path, "");
    } else {
        EXPECT_EQ(port->number, 0);
        EXPECT_EQ(port->path, filled(c["path"], folder));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PortText, ::testing::Range<std::size_t>(0, table()["cases"].size()),
                         [](const auto &info) {
                             std::string name = table()["cases"][info.param]["text"];
                             for (char &ch : name)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return std::to_string(info.param) + "_" + name;
                         });

} // namespace
