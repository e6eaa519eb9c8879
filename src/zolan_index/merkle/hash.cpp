/*
 * Computes BLAKE3 digests and converts them to and from 64-character hex text, rejecting input of
 * another length or with a non-hex character.
 */
#include "zolan_index/merkle/hash.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/hex_digit.hpp"

#include <blake3.h>

#include <cstdio>

namespace varnoth::zolan_index {

Hash Hash::of(std::string_view data) {
    blake3_hasher hasher;
    blake3_hasher_init(&hasher);
    blake3_hasher_update(&hasher, data.data(), data.size());
    Hash h;
    blake3_hasher_finalize(&hasher, h.bytes.data(), h.bytes.size());
    return h;
}

Hash Hash::from_hex(std::string_view text) {
    if (text.size() != 64) throw InvalidInput("expected 64 hex chars, got " + std::to_string(text.size()));
    Hash h;
    for (std::size_t i = 0; i < 64; ++i) {
        // Unsigned, so that a byte such as 0xFF prints as "ff" and is not sign-extended to
        // "ffffffff".
        const auto c = static_cast<unsigned char>(text[i]);
        const int d = text::hex_digit_value(text[i]);
        if (d < 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "%02x", c);
            throw InvalidInput(std::string("non-hex byte: 0x") + buf);
        }
        // Two digits fill one byte, high half first: "a7" stores 0xA0 at the even position, then
        // ORs in 7 to give 0xA7.
        h.bytes[i / 2] = static_cast<std::uint8_t>(i % 2 == 0 ? d << 4 : h.bytes[i / 2] | d);
    }
    return h;
}

std::string Hash::to_hex() const { return crypto::to_hex(view()); }

}  // namespace varnoth::zolan_index
