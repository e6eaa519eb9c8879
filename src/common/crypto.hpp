// Hashing, signing and encodings over OpenSSL, shared by every feature (schema signatures,
// request signing, service-account assertions, token verification).
#pragma once
#include "common/error.hpp"

#include <string>
#include <string_view>

namespace varnoth::crypto {

// Raw 32-byte digests and their lower-case hex forms.
std::string sha256(std::string_view data);
std::string sha256_hex(std::string_view data);
std::string hmac_sha256(std::string_view key, std::string_view data);
std::string to_hex(std::string_view bytes);

std::string base64_encode(std::string_view bytes);
std::string base64url_encode(std::string_view bytes);  // no padding
// Accepts both alphabets, with or without padding; throws InvalidInput on bad input.
std::string base64_decode(std::string_view text);

// `bytes` bytes from the system's CSPRNG.
std::string random_bytes(size_t bytes);

// RS256 / ES256 signatures (JWS form: ES256 is the raw r||s pair, 64 bytes).
// Throws Error when the key cannot be read.
std::string sign_rs256(std::string_view private_key_pem, std::string_view data);
std::string sign_es256(std::string_view private_key_pem, std::string_view data);
// False on a bad signature; throws Error when the key cannot be read.
bool verify_rs256(std::string_view public_key_pem, std::string_view data, std::string_view signature);
bool verify_es256(std::string_view public_key_pem, std::string_view data, std::string_view signature);

// A public key in PEM form from a JWK's RSA (n, e) or EC P-256 (x, y) members (base64url).
std::string rsa_public_pem_from_jwk(std::string_view n_b64url, std::string_view e_b64url);
std::string ec_p256_public_pem_from_jwk(std::string_view x_b64url, std::string_view y_b64url);

}  // namespace varnoth::crypto
