// --tls-cert and --tls-key: the certificate chain as given, and the key from a file
// that only its owner may read, as the token file is.
#pragma once

#include "service/refusal.h"

#include <string>

namespace qm384::service::http {

struct TlsFiles {
    std::string certificate; // PEM
    std::string key;         // PEM
    Refusal refusal;         // why they cannot be used
};

TlsFiles read_tls_files(const std::string &certificate_path, const std::string &key_path);

} // namespace qm384::service::http
