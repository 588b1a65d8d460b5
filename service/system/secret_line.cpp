#include "service/system/secret_line.h"

#include "service/system/secret_file.h"

#include <cstdio>

namespace qm384::service::system {
namespace {

// Longer than any token or password: a file of more is not one.
constexpr std::size_t file_limit = 1024;

SecretLine refused(std::string why) {
    return {{}, std::move(why)};
}

} // namespace

SecretLine read_secret_line(const std::string &path, const std::string &what) {
    const std::string file = what + " " + path;
    const SecretFile opened = open_secret_file(path);
    if (Refusal refusal = secret_file_refusal(opened, file, path))
        return refused(std::move(*refusal));
    std::string text(file_limit + 1, '\0');
    text.resize(std::fread(text.data(), 1, text.size(), opened.file));
    const bool failed = std::ferror(opened.file) != 0;
    std::fclose(opened.file);
    if (failed)
        return refused("cannot read " + file);
    if (text.size() > file_limit)
        return refused(file + " is longer than " + std::to_string(file_limit) + " bytes");
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (!text.empty() && text.back() == '\r')
        text.pop_back();
    if (text.empty())
        return refused(file + " is empty");
    if (text.find_first_of("\r\n") != std::string::npos)
        return refused(file + " holds more than one line");
    return {std::move(text), {}};
}

} // namespace qm384::service::system
