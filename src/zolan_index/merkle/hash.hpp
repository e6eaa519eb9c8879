// 32-byte BLAKE3 digests and their hex text.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace varnoth::zolan_index {

struct Hash {
    std::array<std::uint8_t, 32> bytes{};

    static Hash of(std::string_view data);
    // Throws InvalidInput: "expected 64 hex chars, got N" or "non-hex byte: 0xNN".
    static Hash from_hex(std::string_view text);
    std::string to_hex() const;
    std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

    bool operator==(const Hash&) const = default;
};

}  // namespace varnoth::zolan_index
