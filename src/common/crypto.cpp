/*
 * Wraps OpenSSL for hashing, HMAC, random bytes and RS256 and ES256 signatures, with the hex and
 * base64 text forms beside them. Signing and verifying take keys as PEM text and parse them at
 * each call, so no key is held between calls. Both algorithms check the key type and then share
 * one sign and one verify helper; ES256 also converts between OpenSSL's DER form and the 64-byte
 * form its callers see. JWK fields go through base64_decode and come out as public PEM text that
 * the verify functions accept.
 */
#include "common/crypto.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <memory>

namespace varnoth::crypto {
namespace {

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;
using Bn = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

PKey read_private_key(std::string_view pem) {
    // The BIO reads the caller's bytes in place without copying them, so pem must stay valid until
    // the key is parsed.
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    PKey key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) throw Error("private key could not be read (expected a PEM key)");
    return key;
}

PKey read_public_key(std::string_view pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
    PKey key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
    if (!key) throw Error("public key could not be read (expected a PEM public key)");
    return key;
}

// Signs with SHA-256 and the key type's default scheme. The first EVP_DigestSign, given no buffer,
// only reports the largest size the signature can have; the second writes it and sets the real
// length.
std::string sign(EVP_PKEY* key, std::string_view data) {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t len = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw Error("signing failed");
    std::string out(len, '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &len,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw Error("signing failed");
    // A DER-encoded ECDSA signature is often shorter than the maximum, so the unused tail is cut
    // off.
    out.resize(len);
    return out;
}

bool verify(EVP_PKEY* key, std::string_view data, std::string_view sig) {
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) != 1) return false;
    // Compared with 1 because a signature that does not match gives 0 and other failures can give
    // a negative value; both become false.
    return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(sig.data()), sig.size(),
                            reinterpret_cast<const unsigned char*>(data.data()), data.size()) == 1;
}

std::string pem_of(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()), BIO_free);
    if (PEM_write_bio_PUBKEY(bio.get(), key) != 1) throw Error("public key could not be written");
    char* p = nullptr;
    // p points into memory the BIO owns, so the text is copied out before the BIO is freed on
    // return.
    long n = BIO_get_mem_data(bio.get(), &p);
    return std::string(p, static_cast<size_t>(n));
}

// Builds a public key of the named type from the collected parameters. The caller's builder, and
// any big numbers pushed into it, must still be alive here, because the builder keeps only
// pointers to them until it is converted.
PKey key_from_params(const char* type, OSSL_PARAM_BLD* bld) {
    std::unique_ptr<OSSL_PARAM, decltype(&OSSL_PARAM_free)> params(OSSL_PARAM_BLD_to_param(bld), OSSL_PARAM_free);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr),
                                                                     EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    if (!ctx || !params || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
        EVP_PKEY_fromdata(ctx.get(), &raw, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        throw Error("key parameters could not be read");
    return PKey(raw, EVP_PKEY_free);
}

}  // namespace

std::string sha256(std::string_view data) {
    // Fetched once: EVP_sha256() looks the algorithm up in the provider store at every call, under
    // its lock, which cost more than hashing a short text.
    static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!algorithm || EVP_Digest(data.data(), data.size(), digest, &len, algorithm, nullptr) != 1)
        throw Error("SHA-256 failed");
    // Returns the 32 raw digest bytes, not text; sha256_hex gives the 64-digit form.
    return std::string(reinterpret_cast<char*>(digest), len);
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

// Returns 32 raw bytes, like sha256.
std::string hmac_sha256(std::string_view key, std::string_view data) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(data.data()),
              data.size(), out, &len))
        throw Error("HMAC-SHA-256 failed");
    return std::string(reinterpret_cast<char*>(out), len);
}

std::string to_hex(std::string_view bytes) {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Read as unsigned char so that c >> 4 stays within 0 to 15; a negative char would index
    // before the table. The byte 0xAF becomes "af".
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

std::string base64_encode(std::string_view bytes) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Every started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap round to a huge number for inputs
    // shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "Man" is 0x4D616E,
        // which gives 19, 22, 5, 46 and so "TWFu". The uint8_t casts stop bytes above 127 from
        // being sign-extended over their neighbours.
        uint32_t v = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One or two bytes are left, padded with zero bits and '=': "M" becomes "TQ==" and "Ma"
    // becomes "TWE=".
    if (i < bytes.size()) {
        uint32_t v = uint8_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= uint8_t(bytes[i + 1]) << 8;
        out += table[v >> 18];
        out += table[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? table[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The form used in URLs and JWTs: '-' and '_' in place of '+' and '/', and no padding.
std::string base64url_encode(std::string_view bytes) {
    std::string s = base64_encode(bytes);
    while (!s.empty() && s.back() == '=') s.pop_back();
    for (auto& c : s) {
        if (c == '+') c = '-';
        else if (c == '/') c = '_';
    }
    return s;
}

// Takes the standard and the URL alphabet, even mixed, with or without padding. Anything else,
// white space and line breaks included, throws InvalidInput; empty text gives an empty result.
std::string base64_decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+' || c == '-') return 62;
        if (c == '/' || c == '_') return 63;
        return -1;
    };
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // A single character left over carries 6 bits, too few for a byte, so no valid encoding has
    // that length.
    if (text.size() % 4 == 1) throw InvalidInput("invalid base64 length");
    std::string out;
    out.reserve(text.size() * 3 / 4);
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        int v = value(c);
        if (v < 0) throw InvalidInput("invalid base64 character");
        // Old bits run off the top of acc harmlessly, since it is unsigned and at most 12 low bits
        // are still needed. For "TQ", 19 then 16 make 1232 with 12 bits; 1232 >> 4 is 77, "M", and
        // the last 4 bits are dropped.
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    return out;
}

std::string random_bytes(size_t bytes) {
    std::string out(bytes, '\0');
    // The buffer starts as zeros, so a failure has to throw rather than return them as if they
    // were random.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(bytes)) != 1)
        throw Error("random source failed");
    return out;
}

std::string sign_rs256(std::string_view private_key_pem, std::string_view data) {
    auto key = read_private_key(private_key_pem);
    // The shared sign helper follows the key's type, so without this check an EC key would yield
    // an ECDSA signature under the RS256 name.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) throw Error("RS256 needs an RSA private key");
    return sign(key.get(), data);
}

std::string sign_es256(std::string_view private_key_pem, std::string_view data) {
    auto key = read_private_key(private_key_pem);
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) throw Error("ES256 needs an EC private key");
    std::string der = sign(key.get(), data);
    // DER ECDSA-Sig-Value → fixed-width r||s
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())),
                                                              ECDSA_SIG_free);
    if (!sig) throw Error("signing failed");
    // Each half is padded on the left with zeros to 32 bytes: a number that needs only 31 gets a
    // leading 0x00, so s always starts at offset 32.
    std::string out(64, '\0');
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), reinterpret_cast<unsigned char*>(out.data()), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), reinterpret_cast<unsigned char*>(out.data()) + 32, 32);
    return out;
}

// A key that cannot be read throws, while a key of another type or a signature that does not match
// returns false. verify_es256 does the same.
bool verify_rs256(std::string_view public_key_pem, std::string_view data, std::string_view signature) {
    auto key = read_public_key(public_key_pem);
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return false;
    return verify(key.get(), data, signature);
}

// Reverses the conversion in sign_es256: r and s are taken from the 64 bytes and encoded as DER,
// the form EVP expects.
bool verify_es256(std::string_view public_key_pem, std::string_view data, std::string_view signature) {
    auto key = read_public_key(public_key_pem);
    // The length check also keeps the two 32-byte reads below inside the signature.
    if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC || signature.size() != 64) return false;
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(ECDSA_SIG_new(), ECDSA_SIG_free);
    BIGNUM* r = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()), 32, nullptr);
    BIGNUM* s = BN_bin2bn(reinterpret_cast<const unsigned char*>(signature.data()) + 32, 32, nullptr);
    // Hands r and s over to sig, which frees them; freeing them here as well would be a double
    // free.
    ECDSA_SIG_set0(sig.get(), r, s);
    // Starting from null makes i2d_ECDSA_SIG allocate the buffer, which is copied into a string
    // and then released with OPENSSL_free.
    unsigned char* der = nullptr;
    int len = i2d_ECDSA_SIG(sig.get(), &der);
    if (len <= 0) return false;
    std::string der_sig(reinterpret_cast<char*>(der), static_cast<size_t>(len));
    OPENSSL_free(der);
    return verify(key.get(), data, der_sig);
}

std::string rsa_public_pem_from_jwk(std::string_view n_b64url, std::string_view e_b64url) {
    std::string n = base64_decode(n_b64url), e = base64_decode(e_b64url);
    // JWK carries both numbers as big-endian bytes, which is the order BN_bin2bn reads.
    Bn bn_n(BN_bin2bn(reinterpret_cast<const unsigned char*>(n.data()), static_cast<int>(n.size()), nullptr), BN_free);
    Bn bn_e(BN_bin2bn(reinterpret_cast<const unsigned char*>(e.data()), static_cast<int>(e.size()), nullptr), BN_free);
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, bn_n.get());
    OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, bn_e.get());
    return pem_of(key_from_params("RSA", bld.get()).get());
}

std::string ec_p256_public_pem_from_jwk(std::string_view x_b64url, std::string_view y_b64url) {
    std::string x = base64_decode(x_b64url), y = base64_decode(y_b64url);
    // The point has no separators, so a coordinate of another length would shift the boundary
    // between x and y.
    if (x.size() != 32 || y.size() != 32) throw InvalidInput("P-256 coordinates must be 32 bytes");
    // The leading 0x04 marks an uncompressed point, followed by x and y in full: 1 + 32 + 32 = 65
    // bytes.
    std::string point = "\x04" + x + y;
    std::unique_ptr<OSSL_PARAM_BLD, decltype(&OSSL_PARAM_BLD_free)> bld(OSSL_PARAM_BLD_new(), OSSL_PARAM_BLD_free);
    // A length of 0 tells OpenSSL to measure the group name itself.
    OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, point.data(), point.size());
    return pem_of(key_from_params("EC", bld.get()).get());
}

}  // namespace varnoth::crypto
