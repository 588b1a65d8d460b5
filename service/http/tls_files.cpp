#include "service/http/tls_files.h"

#include "service/system/secret_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace qm384::service::http {
namespace {

// Far more than a certificate chain or a key takes.
constexpr std::size_t file_limit = 1 << 20;

bool read_all(std::FILE *file, std::string &out) {
    out.assign(file_limit + 1, '\0');
    out.resize(std::fread(out.data(), 1, out.size(), file));
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return !failed && out.size() <= file_limit;
}

std::string read_key(const std::string &path, std::string &key) {
    const std::string file = "the TLS key " + path;
    const system::SecretFile opened = system::open_secret_file(path);
    switch (opened.fault) {
    case system::SecretFileFault::none:
        break;
    case system::SecretFileFault::cannot_open:
        return "cannot read " + file + ": " + std::strerror(opened.error);
    case system::SecretFileFault::not_regular:
        return file + " is not a regular file";
    case system::SecretFileFault::open_to_others: {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", opened.mode);
        return file + " may be read or written by others (mode " + mode +
               "): make it its owner's alone, with chmod 600 " + path;
    }
    }
    return read_all(opened.file, key) ? "" : "cannot read " + file;
}

} // namespace

TlsFiles read_tls_files(const std::string &certificate_path, const std::string &key_path) {
    TlsFiles out;
    std::FILE *certificate = std::fopen(certificate_path.c_str(), "rb");
    if (!certificate) {
        out.refusal =
            "cannot read the TLS certificate " + certificate_path + ": " + std::strerror(errno);
        return out;
    }
    if (!read_all(certificate, out.certificate)) {
        out.refusal = "cannot read the TLS certificate " + certificate_path;
        return out;
    }
    out.refusal = read_key(key_path, out.key);
    return out;
}

} // namespace qm384::service::http
