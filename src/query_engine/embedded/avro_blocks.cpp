#include "query_engine/embedded/avro_blocks.hpp"

#include "common/error.hpp"

#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace varnoth::embedded {
namespace {

constexpr int64_t kMaxHeaderValue = 64 << 20;
constexpr size_t kSyncSize = 16;
constexpr size_t kChunk = 64 << 10;

int64_t read_long(std::istream& in, const char* where) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const int byte = in.get();
        if (byte == EOF || shift > 63) throw Error(std::string("truncated ") + where);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));  // zig-zag
}

std::string read_exactly(std::istream& in, int64_t size, const char* where) {
    std::string out(static_cast<size_t>(size), '\0');
    if (!in.read(out.data(), size)) throw Error(std::string("truncated ") + where);
    return out;
}

std::string read_header_bytes(std::istream& in) {
    const int64_t size = read_long(in, "file header");
    if (size < 0 || size > kMaxHeaderValue) throw Error("bad length in file header");
    return read_exactly(in, size, "file header");
}

AvroHeader read_header(std::istream& in) {
    char magic[4];
    if (!in.read(magic, 4) || std::string_view(magic, 4) != std::string_view("Obj\x01", 4))
        throw Error("not an Avro object container file");
    std::optional<std::string> schema;
    AvroHeader header{"", "null"};
    while (true) {
        int64_t count = read_long(in, "file header");
        if (count == 0) break;
        if (count < 0) {
            count = -count;
            read_long(in, "file header");  // the entries' size in bytes
        }
        for (int64_t i = 0; i < count; ++i) {
            const std::string key = read_header_bytes(in);
            std::string value = read_header_bytes(in);
            if (key == "avro.codec") header.codec = std::move(value);
            if (key != "avro.schema") continue;
            if (schema) throw Error("the file header names its schema twice");
            schema = std::move(value);
        }
    }
    if (!schema) throw Error("the file header has no schema");
    header.schema = std::move(*schema);
    return header;
}

// Feeds `size` bytes of the stream to `take` a chunk at a time, until `take` answers false.
template <class Take>
void feed(std::istream& in, int64_t size, Take take) {
    std::array<char, kChunk> chunk;
    while (size > 0) {
        const auto n = static_cast<std::streamsize>(std::min<int64_t>(size, kChunk));
        if (!in.read(chunk.data(), n)) throw Error("truncated block");
        size -= n;
        if (!take(reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<size_t>(n))) {
            in.ignore(size);
            return;
        }
    }
}

// Raw deflate, as the deflate codec writes it.
class Inflater {
public:
    Inflater() {
        if (inflateInit2(&z_, -15) != Z_OK) throw Error("cannot start inflating a block");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    void give(const uint8_t* data, size_t size) {
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(size);
    }
    bool has_input() const { return z_.avail_in > 0; }
    // Writes what it can into `out`; returns how much, and sets `ended` at the end of the data.
    size_t pump(uint8_t* out, size_t size, bool& ended) {
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw Error("a block does not inflate");
        ended = rc == Z_STREAM_END;
        return size - z_.avail_out;
    }

private:
    z_stream z_{};
};

// LZMA2 with the default preset's dictionary, as Avro C's lzma codec writes it.
class LzmaDecoder {
public:
    LzmaDecoder() {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) throw Error("cannot start decoding a block");
        const lzma_filter filters[] = {{LZMA_FILTER_LZMA2, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_raw_decoder(&stream_, filters) != LZMA_OK) throw Error("cannot start decoding a block");
    }
    ~LzmaDecoder() { lzma_end(&stream_); }
    LzmaDecoder(const LzmaDecoder&) = delete;
    LzmaDecoder& operator=(const LzmaDecoder&) = delete;

    void give(const uint8_t* data, size_t size) {
        stream_.next_in = data;
        stream_.avail_in = size;
    }
    bool has_input() const { return stream_.avail_in > 0; }
    size_t pump(uint8_t* out, size_t size, bool& ended) {
        stream_.next_out = out;
        stream_.avail_out = size;
        const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
        if (rc != LZMA_OK && rc != LZMA_STREAM_END) throw Error("a block does not decode");
        ended = rc == LZMA_STREAM_END;
        return size - stream_.avail_out;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// What `size` bytes of the stream decode to, counted a chunk at a time and never kept; counting
// stops once past the limit.
template <class Decoder>
uint64_t decoded_bytes(std::istream& in, int64_t size) {
    Decoder decoder;
    uint64_t total = 0;
    bool ended = false;
    std::array<uint8_t, kChunk> out;
    feed(in, size, [&](const uint8_t* data, size_t n) {
        decoder.give(data, n);
        // On while input is left, or output may be: a full buffer can leave some behind.
        for (size_t wrote = out.size(); !ended && total <= kMaxAvroBlockBytes && (decoder.has_input() || wrote == out.size());)
            total += wrote = decoder.pump(out.data(), out.size(), ended);
        return !ended && total <= kMaxAvroBlockBytes;
    });
    return total;
}

// Snappy data starts with its uncompressed length (a plain varint), which Avro C allocates.
uint64_t snappy_size(std::istream& in, int64_t size) {
    uint64_t length = 0;
    int64_t used = 0;
    for (int shift = 0; used < size && shift <= 63; shift += 7) {
        const int byte = in.get();
        if (byte == EOF) throw Error("truncated block");
        ++used;
        length |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    feed(in, size - used, [](const uint8_t*, size_t) { return true; });
    return length;
}

uint64_t decoded_size(std::istream& in, int64_t size, const std::string& codec) {
    if (codec == "deflate") return decoded_bytes<Inflater>(in, size);
    if (codec == "lzma") return decoded_bytes<LzmaDecoder>(in, size);
    if (codec == "snappy") return snappy_size(in, size);
    // Uncompressed blocks take what the file holds; another codec is Avro C's to refuse.
    feed(in, size, [](const uint8_t*, size_t) { return true; });
    return 0;
}

}  // namespace

AvroHeader scan_avro_container(std::istream& in) {
    AvroHeader header = read_header(in);
    const std::string sync = read_exactly(in, kSyncSize, "file header");
    for (size_t block = 1; in.peek() != EOF; ++block) {
        const int64_t count = read_long(in, "block");
        const int64_t size = read_long(in, "block");
        const std::string at = "block " + std::to_string(block);
        if (count < 0 || size < 0) throw Error(at + " has a negative count or size");
        if (decoded_size(in, size, header.codec) > kMaxAvroBlockBytes)
            throw Error(at + " decompresses to more than " + std::to_string(kMaxAvroBlockBytes) + " bytes");
        if (read_exactly(in, kSyncSize, "block") != sync) throw Error(at + " does not end in the file's sync marker");
    }
    return header;
}

}  // namespace varnoth::embedded
