/*
 * Hashes the schema text as given, so even one added space yields a different key.
 */
#include "nl2sql/schema_signature.hpp"

#include "common/crypto.hpp"

namespace varnoth {

std::string schema_signature(std::string_view schema_json) { return crypto::sha256_hex(schema_json); }

std::string schema_signature_for_external(std::string_view schema_json) {
    return schema_signature(schema_json);
}

}  // namespace varnoth
