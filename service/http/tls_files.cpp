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

Refusal read_key(const std::string &path, std::string &key) {
    const std::string file = "the TLS key " + path;
    const system::SecretFile opened = system::open_secret_file(path);
    if (Refusal refusal = system::secret_file_refusal(opened, file, path))
        return refusal;
    if (!read_all(opened.file, key))
        return "cannot read " + file;
    return std::nullopt;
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
