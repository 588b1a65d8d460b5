#include "config/text_forms.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qm384::config::converter_name_form;
using qm384::config::converter_name_from;

TEST(ConverterName, MadeFromAnyTextIsAllowedUnlessEmpty) {
    const struct {
        std::string text, name;
    } cases[] = {
        {"ttyUSB0", "ttyusb0"},
        {"ttyACM1", "ttyacm1"},
        {"bench-a_2", "bench-a_2"},
        {"Lab.PC 1", "lab_pc_1"},
        {"\xc3\xa9t\xc3\xa9", "__t__"},
        {std::string(40, 'x'), std::string(32, 'x')},
        {"", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(converter_name_from(c.text), c.name) << c.text;
        EXPECT_EQ(converter_name_form(c.name), !c.name.empty()) << c.name;
    }
}

TEST(ConverterName, OnlyLowerCaseDigitsUnderscoreAndDashUpTo32) {
    const struct {
        std::string name;
        bool allowed;
    } cases[] = {
        {"a", true},
        {std::string(32, 'z'), true},
        {"0-9_", true},
        {"", false},
        {std::string(33, 'z'), false},
        {"Bench", false},
        {"bench.a", false},
        {"bench a", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(converter_name_form(c.name), c.allowed) << c.name;
}

} // namespace
