// Avro object-container files written byte by byte (null codec), for fixtures no well-behaved
// writer makes: data that breaks its own schema, headers with odd metadata, hostile counts.
#pragma once
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace varnoth::testing::avro_by_hand {

// A zig-zag varint, as Avro writes ints, longs, counts and lengths.
inline std::string zigzag(int64_t v) {
    uint64_t u = (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63);
    std::string out;
    for (; u >= 0x80; u >>= 7) out += static_cast<char>((u & 0x7f) | 0x80);
    return out + static_cast<char>(u);
}

inline std::string text(const std::string& s) { return zigzag(static_cast<int64_t>(s.size())) + s; }

struct Block {
    int64_t count;     // the records the block claims
    std::string data;  // their encoding
};

// Metadata entries in the order given (keys may repeat), then the blocks.
inline std::string container(const std::vector<std::pair<std::string, std::string>>& metadata,
                             const std::vector<Block>& blocks) {
    const std::string sync(16, '\x5a');
    std::string out = "Obj\x01";
    out += zigzag(static_cast<int64_t>(metadata.size()));
    for (const auto& [key, value] : metadata) out += text(key) + text(value);
    out += zigzag(0) + sync;
    for (const auto& block : blocks)
        out += zigzag(block.count) + zigzag(static_cast<int64_t>(block.data.size())) + block.data + sync;
    return out;
}

// One schema, one block.
inline std::string container(const std::string& schema, const Block& block) {
    return container({{"avro.schema", schema}}, std::vector<Block>{block});
}

// A record R with one field f of the given type (JSON text).
inline std::string record_of(const std::string& field_type) {
    return R"({"type":"record","name":"R","fields":[{"name":"f","type":)" + field_type + "}]}";
}

// A list type L whose next link is nullable, and data nesting `depth` links deep.
inline std::string linked_list_schema() {
    return R"({"type":"record","name":"L","fields":[{"name":"next","type":["null","L"]}]})";
}
inline std::string linked_list_data(int depth) {
    std::string data;
    for (int i = 0; i < depth; ++i) data += zigzag(1);
    return data + zigzag(0);
}

// Records R1..Rn, each holding two fields of the one before: one value makes 2^n of R0.
inline std::string doubling_schema(int levels, const std::string& leaf_type = "\"int\"") {
    std::string schema = R"({"type":"record","name":"R0","fields":[{"name":"x","type":)" + leaf_type + "}]}";
    for (int i = 1; i <= levels; ++i)
        schema = R"({"type":"record","name":"R)" + std::to_string(i) + R"(","fields":[{"name":"a","type":)" + schema +
                 R"(},{"name":"b","type":"R)" + std::to_string(i - 1) + "\"}]}";
    return schema;
}

// `head`, then `repeat` copies of `fill`, then `tail`, as raw deflate (the deflate codec's form),
// deflated a megabyte at a time so that gigabytes of data cost no more than their compressed form.
inline std::string deflated(const std::string& head, size_t repeat, char fill = 0, const std::string& tail = "") {
    z_stream z{};
    deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
    const std::vector<unsigned char> fills(1 << 20, static_cast<unsigned char>(fill));
    std::vector<unsigned char> chunk(1 << 16);
    std::string out;
    const auto give = [&](const unsigned char* data, size_t n, bool last) {
        z.next_in = const_cast<unsigned char*>(data);
        z.avail_in = static_cast<uInt>(n);
        do {
            z.next_out = chunk.data();
            z.avail_out = static_cast<uInt>(chunk.size());
            deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - z.avail_out);
        } while (z.avail_out == 0 || z.avail_in > 0);
    };
    give(reinterpret_cast<const unsigned char*>(head.data()), head.size(), false);
    for (size_t left = repeat; left > 0;) {
        const size_t n = std::min(left, fills.size());
        left -= n;
        give(fills.data(), n, false);
    }
    give(reinterpret_cast<const unsigned char*>(tail.data()), tail.size(), true);
    deflateEnd(&z);
    return out;
}

inline std::string deflated_zeros(size_t bytes) { return deflated("", bytes); }

}  // namespace varnoth::testing::avro_by_hand
