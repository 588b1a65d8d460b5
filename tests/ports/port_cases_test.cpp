// Each case of the shared table: a machine's files, links and QM384_COM<n> variables, and
// what ports/ must say of it (numbers to devices and back, the list with all it tells).
#include "ports/device_name.h"
#include "ports/device_number.h"
#include "ports/port_list.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Turns JSON case files into tests: a case's files and links are built under a temporary root, its
// variables are set in this process, and the ports functions are run against that root. Their
// answers are converted to JSON and compared with the values in the same file, where null stands
// for no answer. The environment is shared by the whole process, so cases must not run side by
// side in threads.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> case_files() {
    std::vector<std::string> files;
    for (const fs::directory_entry &e : fs::directory_iterator(QM384_PORT_CASES)) {
        if (e.path().extension() == ".json")
            files.push_back(e.path().string());
    }
    // Directory iteration has no set order; sorting keeps the order of the tests the same from run
    // to run.
    std::sort(files.begin(), files.end());
    return files;
}

// Only the case's variables are in force.
void set_environment(const json &variables) {
    // Names are gathered before anything is unset, because unsetenv changes the array this loop
    // walks. An entry "QM384_COM7=x" gives the name "QM384_COM7".
    std::vector<std::string> ours;
    for (char **e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, "QM384_COM", 9) == 0)
            ours.emplace_back(*e, std::strchr(*e, '=') - *e);
    }
    for (const std::string &name : ours)
        unsetenv(name.c_str());
    for (const auto &[name, value] : variables.items())
        setenv(name.c_str(), value.get<std::string>().c_str(), 1);
}

json text_or_null(const std::string &text) {
    return text.empty() ? json(nullptr) : json(text);
}

std::vector<std::string> keys(const json &object) {
    std::vector<std::string> names;
    for (const auto &item : object.items())
        names.push_back(item.key());
    std::sort(names.begin(), names.end());
    return names;
}

// Brings a port into the shape of the case files: a negative com, a zero lock, an empty text and a
// missing usb all become null.
json as_json(const qm384::ports::Port &p) {
    json holders = json::array();
    for (const qm384::ports::Holder &h : p.holders)
        holders.push_back({{"pid", h.pid}, {"name", h.name}});
    json usb = nullptr;
    if (p.usb)
        usb = {{"vid", p.usb->vid},
               {"pid", p.usb->pid},
               {"manufacturer", text_or_null(p.usb->manufacturer)},
               {"product", text_or_null(p.usb->product)},
               {"serial", text_or_null(p.usb->serial)}};
    return {{"device", p.device},
            {"com", p.com < 0 ? json(nullptr) : json(p.com)},
            {"stable", text_or_null(p.stable)},
            {"usb", usb},
            {"holders", holders},
            {"lock", p.lock == 0 ? json(nullptr) : json(p.lock)}};
}

class PortCase : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override {
        the_case = json::parse(std::ifstream(GetParam()));
        // A field that one runner does not know would be passed over unseen.
        ASSERT_EQ(keys(the_case), (std::vector<std::string>{"about", "devices", "environment",
                                                            "files", "links", "numbers", "ports"}));
        // keys sorts its result, so the expected names must be listed alphabetically too.
        for (const json &port : the_case["ports"])
            ASSERT_EQ(keys(port), (std::vector<std::string>{"com", "device", "holders", "lock",
                                                            "stable", "usb"}));
        // A writable array, since mkdtemp replaces the X characters in place.
        char folder[] = "/tmp/qm384-port-case-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        root = folder;
        for (const auto &[path, content] : the_case["files"].items()) {
            // Paths in a case must be relative: joining root with one that starts with "/" would
            // drop root and reach the real file system.
            fs::create_directories((root / path).parent_path());
            std::ofstream(root / path, std::ios::binary) << content.get<std::string>();
        }
        for (const auto &[path, target] : the_case["links"].items()) {
            fs::create_directories((root / path).parent_path());
            // The target is stored as written and need not exist, so a case can hold a dangling
            // link.
            fs::create_symlink(target.get<std::string>(), root / path);
        }
        set_environment(the_case["environment"]);
    }
    void TearDown() override {
        // An empty object sets nothing and only removes the QM384_COM variables, so none leaks
        // into the next case. Values from before the test are not restored.
        set_environment(json::object());
        fs::remove_all(root);
    }

    json the_case;
    fs::path root;
};

TEST_P(PortCase, NumbersLeadToTheirDevices) {
    // JSON keys are text, hence the stoi; the cast keeps only 0 to 255, so a key "256" would ask
    // for port 0.
    for (const auto &[number, expected] : the_case["devices"].items()) {
        char buffer[qm384::ports::device_name_size];
        const char *name = qm384::ports::device_name(
            root.c_str(), static_cast<std::uint8_t>(std::stoi(number)), buffer, sizeof buffer);
        EXPECT_EQ(name == nullptr ? json(nullptr) : json(name), expected) << "port " << number;
    }
}

TEST_P(PortCase, DevicesHaveTheLowestNumberThatOpensThem) {
    for (const auto &[device, expected] : the_case["numbers"].items()) {
        // A negative number means that no port number leads to the device, which the case writes
        // as null.
        const int n = qm384::ports::device_number(root.c_str(), device.c_str());
        EXPECT_EQ(n < 0 ? json(nullptr) : json(n), expected) << device;
    }
}

TEST_P(PortCase, ListShowsEveryPortWithWhatTheSystemTells) {
    json listed = json::array();
    for (const qm384::ports::Port &p : qm384::ports::list_ports(root.string()))
        listed.push_back(as_json(p));
    // JSON arrays compare element by element, so the order of the list is checked as well as its
    // content.
    EXPECT_EQ(listed, the_case["ports"]) << listed.dump(1) << "\n" << the_case["about"];
}

// The folder is read when the tests are registered, so a new .json file becomes a case without a
// change here.
INSTANTIATE_TEST_SUITE_P(Cases, PortCase, ::testing::ValuesIn(case_files()),
                         [](const ::testing::TestParamInfo<std::string> &info) {
                             // The file name without its extension names the test, so it may hold
                             // only letters, digits and underscores, as GoogleTest requires.
                             return fs::path(info.param).stem().string();
                         });

} // namespace
