/*
 * Checks the crypto functions in two ways: against fixed published answers, and by a round trip
 * through keys made at run time. The first test compares digests, an HMAC and both base64
 * alphabets with known text. The second has the openssl command write RSA and EC key pairs as PEM
 * files, reads them back, signs with the private half and verifies with the public half, then
 * spoils the message, key or signature to see it refused.
 */
#include "common/crypto.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

using namespace varnoth;

TEST(Crypto, KnownVectors) {
    EXPECT_EQ(crypto::sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(crypto::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // RFC 4231 test case 2
    EXPECT_EQ(crypto::to_hex(crypto::hmac_sha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    struct B64 {
        const char* plain;
        const char* std;
        const char* url;
    };
    // Lengths of one, two and three bytes give two, one and no padding signs. The bytes fb ff
    // split into the six-bit values 62, 63 and 60, and the first two are where the alphabets
    // differ: + and / against - and _. One decoder reads both forms, padded or not.
    for (const B64& c : {B64{"", "", ""}, B64{"f", "Zg==", "Zg"}, B64{"fo", "Zm8=", "Zm8"}, B64{"foo", "Zm9v", "Zm9v"},
                         B64{"\xfb\xff", "+/8=", "-_8"}}) {
        EXPECT_EQ(crypto::base64_encode(c.plain), c.std);
        EXPECT_EQ(crypto::base64url_encode(c.plain), c.url);
        EXPECT_EQ(crypto::base64_decode(c.std), c.plain);
        EXPECT_EQ(crypto::base64_decode(c.url), c.plain);
    }
    EXPECT_THROW(crypto::base64_decode("a*b="), InvalidInput);
    EXPECT_EQ(crypto::random_bytes(16).size(), 16u);
}

namespace {
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}
}  // namespace

TEST(Crypto, SignAndVerifyWithGeneratedKeys) {
    auto dir = std::filesystem::temp_directory_path() / ("varnoth-crypto-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string d = dir.string();
    // The steps are joined with &&, so one that fails makes the status nonzero and the test stops
    // before it reads missing key files.
    ASSERT_EQ(std::system(("cd '" + d + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out rsa.pem "
                           "2>/dev/null && openssl pkey -in rsa.pem -pubout -out rsa.pub && "
                           "openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ec.pem 2>/dev/null && "
                           "openssl pkey -in ec.pem -pubout -out ec.pub")
                              .c_str()),
              0);
    std::string rsa = slurp(dir / "rsa.pem"), rsa_pub = slurp(dir / "rsa.pub");
    std::string ec = slurp(dir / "ec.pem"), ec_pub = slurp(dir / "ec.pub");

    std::string sig = crypto::sign_rs256(rsa, "header.payload");
    EXPECT_TRUE(crypto::verify_rs256(rsa_pub, "header.payload", sig));
    EXPECT_FALSE(crypto::verify_rs256(rsa_pub, "header.payloaX", sig));
    EXPECT_FALSE(crypto::verify_rs256(ec_pub, "header.payload", sig));  // wrong key type

    std::string esig = crypto::sign_es256(ec, "header.payload");
    // The signature is the raw pair r and s, 32 bytes each, not the DER form, whose length varies.
    EXPECT_EQ(esig.size(), 64u);
    EXPECT_TRUE(crypto::verify_es256(ec_pub, "header.payload", esig));
    // Flips one bit within r and keeps the length at 64, so the refusal can't come from a size
    // check.
    esig[5] ^= 1;
    EXPECT_FALSE(crypto::verify_es256(ec_pub, "header.payload", esig));
    // An unreadable key makes signing throw, whereas verifying with the wrong type of key above
    // just answers false.
    EXPECT_THROW(crypto::sign_rs256("not a key", "x"), Error);
    std::filesystem::remove_all(dir);
}
