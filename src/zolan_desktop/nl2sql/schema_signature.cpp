#include "nl2sql/schema_signature.hpp"

#include "common/error.hpp"

#include <openssl/evp.h>

namespace varnoth {

std::string schema_signature(std::string_view schema_json) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(schema_json.data(), schema_json.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw Error("schema signature: SHA-256 failed");
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0xf];
    }
    return out;
}

std::string schema_signature_for_external(std::string_view schema_json) {
    return schema_signature(schema_json);
}

}  // namespace varnoth
