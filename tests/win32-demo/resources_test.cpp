// The icon images and the version resource, read from the built program.
#include "tests/win32-demo/demo_process.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

namespace inspect {
namespace {

#pragma pack(push, 2)
// Packed to 2 bytes an entry takes 14 bytes, as in the resource. With the default alignment of the
// DWORD it would take 16, and the second entry would be read 2 bytes too far on.
struct GroupIconEntry {
    BYTE width, height, colourCount, reserved;
    WORD planes, bitCount;
    DWORD bytesInResource;
    WORD id;
};
// Six bytes, with the entries directly behind them.
struct GroupIconHeader {
    WORD reserved, type, count;
};
#pragma pack(pop)

// Gives null when the resource is not found. The memory belongs to the module: it is not freed
// here, and the pointer must not be used after FreeLibrary.
const void *ResourceData(HMODULE module, LPCSTR name, LPCSTR type) {
    HRSRC resource = FindResourceA(module, name, type);
    return resource != nullptr ? LockResource(LoadResource(module, resource)) : nullptr;
}

// The last argument carries the address of the caller's pointer. FALSE ends the enumeration at the
// first name, so the pointer stays null only when no name came.
BOOL CALLBACK TakeFirstName(HMODULE, LPCSTR, LPSTR name, LONG_PTR found) {
    *reinterpret_cast<LPSTR *>(found) = name;
    return FALSE;
}

void CheckIcon(HMODULE module) {
    LPSTR group = nullptr;
    EnumResourceNamesA(module, MAKEINTRESOURCEA(14) /* RT_GROUP_ICON */, TakeFirstName,
                       reinterpret_cast<LONG_PTR>(&group));
    const auto *header =
        static_cast<const GroupIconHeader *>(ResourceData(module, group, MAKEINTRESOURCEA(14)));
    // FAIL returns from this function alone, so nothing below runs without a header.
    if (group == nullptr || header == nullptr) {
        FAIL() << "the program has no icon";
    }
    struct Image {
        int size, colours, bits;
    };
    // In the order of the group's entries. Colours and bits belong together: 4 bits give 16
    // colours, 1 bit gives 2.
    const std::vector<Image> expected = {{32, 16, 4}, {16, 16, 4}, {32, 2, 1}};
    EXPECT_EQ(header->count, expected.size()) << "icon images";
    const auto *entries = reinterpret_cast<const GroupIconEntry *>(header + 1);
    // A wrong count has been recorded but does not stop the test, so the loop keeps within both
    // the expected list and the entries present.
    for (std::size_t i = 0; i < expected.size() && i < header->count; ++i) {
        const GroupIconEntry &entry = entries[i];
        const Image &image = expected[i];
        const std::string which = "icon image " + std::to_string(i);
        EXPECT_EQ(int{entry.width}, image.size) << which + " width";
        EXPECT_EQ(int{entry.height}, image.size) << which + " height";
        EXPECT_EQ(int{entry.colourCount}, image.colours) << which + " colours";
        // The image itself, as the system draws it.
        const auto *bitmap = static_cast<const BITMAPINFOHEADER *>(
            ResourceData(module, MAKEINTRESOURCEA(entry.id), MAKEINTRESOURCEA(3) /* RT_ICON */));
        EXPECT_NE(bitmap, nullptr) << which << " is in the program";
        // A missing image has failed already; the next one is still checked.
        if (bitmap == nullptr)
            continue;
        EXPECT_EQ(bitmap->biWidth, image.size) << which + " bitmap width";
        // An icon's bitmap header counts the colour image and the mask stacked on it, so a 32
        // pixel icon states a height of 64.
        EXPECT_EQ(bitmap->biHeight, 2 * image.size) << which + " bitmap height with its mask";
        EXPECT_EQ(int{bitmap->biBitCount}, image.bits) << which + " bits per pixel";
    }
}

std::string VersionText(const std::vector<char> &info, const std::string &name) {
    char *value = nullptr;
    UINT length = 0;
    // The block is named by language and code page in hex: 0409 is US English and 04B0 is 1200,
    // the same pair that CheckVersion expects in the translation.
    const std::string path = "\\StringFileInfo\\040904B0\\" + name;
    if (!VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length))
        return "(none)";
    // The length counts the closing null: "1.00" comes with 5 and gives 4 characters. A length of
    // 0 gives an empty text instead of wrapping round.
    return std::string(value, length > 0 ? length - 1 : 0);
}

// Looks at the resource twice: in the loaded module for its exact language, then by path through
// the version functions for its contents.
void CheckVersion(HMODULE module, const std::string &path) {
    EXPECT_NE(FindResourceExA(module, MAKEINTRESOURCEA(16) /* RT_VERSION */, MAKEINTRESOURCEA(1),
                              MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)),
              nullptr)
        << "a version resource in US English";
    // The size is 0 when there is no version information, which leaves the vector empty. Later
    // queries return pointers into this buffer, so it has to outlive them.
    std::vector<char> info(GetFileVersionInfoSizeA(path.c_str(), nullptr));
    if (info.empty() ||
        !GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data())) {
        FAIL() << "the program has no version information";
    }
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length)) {
        // The high word is the major number and the low word the minor one, so 0x00010000 is 1.0.
        EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000ul) << "file version 1.0";
        EXPECT_EQ(fixed->dwFileVersionLS, 0ul) << "file version .0.0";
        EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000ul) << "product version 1.0";
        EXPECT_EQ(fixed->dwProductVersionLS, 0ul) << "product version .0.0";
    } else {
        ADD_FAILURE() << "no fixed version information";
    }
    WORD *translation = nullptr;
    if (VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                       reinterpret_cast<void **>(&translation), &length) &&
        length >= 4) {
        // Two words of 2 bytes each, which is why at least 4 bytes are asked for before the second
        // is read.
        EXPECT_EQ(translation[0], 0x0409) << "language: US English";
        EXPECT_EQ(translation[1], 1200) << "code page: Unicode";
    } else {
        ADD_FAILURE() << "no translation in the version information";
    }
    const std::vector<std::pair<std::string, std::string>> texts = {
        {"FileVersion", "1.00"},  {"ProductVersion", "1.00"},     {"CompanyName", "."},
        {"ProductName", "qm384"}, {"InternalName", "qm384_demo"},
    };
    // A missing entry reads "(none)" and so fails under its own name without stopping the others.
    for (const auto &[name, value] : texts)
        EXPECT_EQ(VersionText(info, name), value) << name;
}

class DemoResources : public testing::Test {
  protected:
    void SetUp() override {
        // Loaded as data, the program is mapped for its resources and none of its code runs.
        module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
        ASSERT_NE(module, nullptr) << "cannot load " << path;
    }
    void TearDown() override {
        // TearDown runs even when the assertion in SetUp has failed and the test body was skipped,
        // so the handle may be null here.
        if (module != nullptr)
            FreeLibrary(module);
    }
    const std::string path = DemoProgramPath();
    HMODULE module = nullptr;
};

TEST_F(DemoResources, IconImages) {
    CheckIcon(module);
}

TEST_F(DemoResources, VersionInformation) {
    CheckVersion(module, path);
}

} // namespace
} // namespace inspect
