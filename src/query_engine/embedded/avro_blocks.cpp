/*
 * Reads an Avro container's header, then decodes and walks its blocks to prove them readable
 * within limits, keeping no records. read_avro_header must run first, as it leaves the stream at
 * the first block and supplies the codec and sync marker that walk_avro_blocks needs. Each codec
 * has a block source that hands decoded pieces to the AvroDatumWalker, and CountedBlock adds every
 * piece to the shared Tally first. After a block the stream must stand exactly at its sync marker,
 * whatever the decoder consumed.
 */
#include "query_engine/embedded/avro_blocks.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/avro_datum_walk.hpp"
#include "query_engine/embedded/decoded_size_limit.hpp"

#include <lzma.h>
#include <snappy-c.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

namespace varnoth::embedded {
namespace {

// Bounds one key or one value of the header, not the header as a whole.
constexpr int64_t kMaxHeaderValue = 64 << 20;
constexpr size_t kSyncSize = 16;
constexpr size_t kChunk = 64 << 10;

// A limit of the block or the file: reported as it stands, not as a fault of the record at hand.
class PastLimit : public Error {
public:
    using Error::Error;
};

// Seven bits a byte, lowest first, the high bit meaning that more follow. The bytes 80 01 give
// 128, which zig-zag turns into 64; a single 03 gives -2.
int64_t read_long(std::istream& in, const char* where) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const int byte = in.get();
        // Ten bytes reach shift 63; an eleventh would shift past the width of the value, so it is
        // refused here.
        if (byte == EOF || shift > 63) throw Error(std::string("truncated ") + where);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    // Done in unsigned arithmetic: the low bit becomes either zero or all ones, and the XOR then
    // leaves or flips the rest.
    return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));  // zig-zag
}

// Read a piece at a time, so a length the file does not hold is never allocated.
std::string read_exactly(std::istream& in, int64_t size, const char* where) {
    std::string out;
    while (static_cast<int64_t>(out.size()) < size) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(size - static_cast<int64_t>(out.size()), kChunk));
        const size_t at = out.size();
        out.resize(at + n);
        if (!in.read(out.data() + at, static_cast<std::streamsize>(n))) throw Error(std::string("truncated ") + where);
    }
    return out;
}

// Reads the bytes instead of seeking over them, so a file that ends early is noticed here.
void discard(std::istream& in, uint64_t size) {
    std::array<char, kChunk> chunk;
    while (size > 0) {
        const auto n = static_cast<std::streamsize>(std::min<uint64_t>(size, kChunk));
        if (!in.read(chunk.data(), n)) throw Error("truncated block");
        size -= static_cast<uint64_t>(n);
    }
}

std::string read_header_bytes(std::istream& in) {
    const int64_t size = read_long(in, "file header");
    if (size < 0 || size > kMaxHeaderValue) throw Error("bad length in file header");
    return read_exactly(in, size, "file header");
}

// Raw deflate, as the deflate codec writes it.
class Inflater {
public:
    Inflater() {
        // Negative window bits mean no zlib header or trailer around the data; 15 is the largest
        // window, 32 KiB.
        if (inflateInit2(&z_, -15) != Z_OK) throw Error("cannot start inflating a block");
    }
    ~Inflater() { inflateEnd(&z_); }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;

    // Keeps a pointer, not a copy: the buffer must stay unchanged until input_left() is 0.
    void give(const uint8_t* data, size_t size) {
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(size);
    }
    size_t input_left() const { return z_.avail_in; }
    // Writes what it can into `out`; returns how much, and sets `ended` at the end of the data.
    size_t pump(uint8_t* out, size_t size, bool& ended) {
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(size);
        const int rc = inflate(&z_, Z_NO_FLUSH);
        // Z_BUF_ERROR only says that no progress was possible. DecodedBlock tells from the input
        // left whether the data has stopped.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw Error("a block does not inflate");
        ended = rc == Z_STREAM_END;
        return size - z_.avail_out;
    }

private:
    // Zeroed because inflateInit2 reads the allocator fields; null there selects zlib's own.
    z_stream z_{};
};

// LZMA2 with the default preset's dictionary, as Avro C's lzma codec writes it.
class LzmaDecoder {
public:
    LzmaDecoder() {
        lzma_options_lzma options;
        if (lzma_lzma_preset(&options, LZMA_PRESET_DEFAULT)) throw Error("cannot start decoding a block");
        // Raw LZMA2 data carries no filter settings, so the decoder must be told them. The second
        // entry ends the list.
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
    size_t input_left() const { return stream_.avail_in; }
    // Same contract as Inflater::pump, so that DecodedBlock can use either decoder.
    size_t pump(uint8_t* out, size_t size, bool& ended) {
        stream_.next_out = out;
        stream_.avail_out = size;
        const lzma_ret rc = lzma_code(&stream_, LZMA_RUN);
        if (rc != LZMA_OK && rc != LZMA_STREAM_END && rc != LZMA_BUF_ERROR) throw Error("a block does not decode");
        ended = rc == LZMA_STREAM_END;
        return size - stream_.avail_out;
    }

private:
    lzma_stream stream_ = LZMA_STREAM_INIT;
};

// What the blocks of one file have decoded to so far, against the block's and the file's limits.
struct Tally {
    uint64_t file_limit;
    uint64_t file = 0;
    uint64_t block = 0;
    size_t block_number = 0;

    // Resets the block's count only; the file's count runs on across blocks.
    void start_block(size_t number) {
        block = 0;
        block_number = number;
    }
    void add(uint64_t bytes) {
        block += bytes;
        file += bytes;
        // Reaching a limit exactly is allowed. As pieces are counted after decoding, a streamed
        // block overshoots by at most one chunk before this throws.
        if (block > kMaxAvroBlockBytes)
            throw PastLimit("block " + std::to_string(block_number) + " decompresses to more than " +
                            std::to_string(kMaxAvroBlockBytes) + " bytes");
        if (file > file_limit)
            throw PastLimit("its blocks decompress to more than " + std::to_string(file_limit) + " bytes " +
                            decoded_size_limit_reason());
    }
};

// A block's bytes as they come, each piece counted before the walk sees it.
class CountedBlock : public AvroBlockBytes {
public:
    explicit CountedBlock(Tally& tally) : tally_(tally) {}

protected:
    // Points at_ and end_ at the next piece; false at the end.
    virtual bool produce() = 0;

private:
    // Final, so that no block type can pass on a piece without counting it.
    bool refill() final {
        if (!produce()) return false;
        tally_.add(static_cast<uint64_t>(end_ - at_));
        return true;
    }
    Tally& tally_;
};

// A block of the null codec, read from the file.
class StoredBlock final : public CountedBlock {
public:
    StoredBlock(std::istream& in, uint64_t size, Tally& tally) : CountedBlock(tally), in_(in), left_(size) {}

private:
    bool produce() override {
        if (left_ == 0) return false;
        // A stored block of 100000 bytes comes as 65536 and then 34464.
        const auto n = static_cast<size_t>(std::min<uint64_t>(left_, chunk_.size()));
        if (!in_.read(reinterpret_cast<char*>(chunk_.data()), static_cast<std::streamsize>(n)))
            throw Error("truncated block");
        left_ -= n;
        at_ = chunk_.data();
        end_ = at_ + n;
        return true;
    }

    std::istream& in_;
    uint64_t left_;
    std::array<uint8_t, kChunk> chunk_;
};

// A deflate or lzma block, decoded from the file a chunk at a time.
template <class Decoder>
class DecodedBlock final : public CountedBlock {
public:
    DecodedBlock(std::istream& in, uint64_t size, Tally& tally) : CountedBlock(tally), in_(in), left_(size) {}
    // What the decoder left unread once its data ended.
    uint64_t unread() const { return left_; }
    // Whether the compressed data came to its end marker.
    bool ended() const { return ended_; }

private:
    bool produce() override {
        // Loops because a decoder can take input in without giving any output yet.
        while (!ended_) {
            // New input is read only once the old is used up, since the decoder still points into
            // input_.
            if (decoder_.input_left() == 0 && left_ > 0) {
                const auto n = static_cast<size_t>(std::min<uint64_t>(left_, input_.size()));
                if (!in_.read(reinterpret_cast<char*>(input_.data()), static_cast<std::streamsize>(n)))
                    throw Error("truncated block");
                left_ -= n;
                decoder_.give(input_.data(), n);
            }
            const size_t before = decoder_.input_left();
            // Also called with no input left: output that did not fit last time may still be
            // waiting in the decoder.
            const size_t n = decoder_.pump(output_.data(), output_.size(), ended_);
            // Checked before ended_, as the call that meets the end marker can also give the last
            // bytes. The next call then returns false.
            if (n > 0) {
                at_ = output_.data();
                end_ = at_ + n;
                return true;
            }
            // Nothing came out and nothing was taken in: the data stops here.
            if (decoder_.input_left() == before && (before > 0 || left_ == 0)) return false;
        }
        return false;
    }

    std::istream& in_;
    uint64_t left_;
    Decoder decoder_;
    bool ended_ = false;
    std::array<uint8_t, kChunk> input_;
    std::array<uint8_t, kChunk> output_;
};

// A snappy block: raw snappy data, then the CRC-32 of what it decodes to (big-endian). Snappy
// data cannot be decoded in pieces; its first bytes say how long it is, which is checked first.
class SnappyBlock final : public CountedBlock {
public:
    SnappyBlock(std::istream& in, uint64_t size, Tally& tally, size_t number) : CountedBlock(tally) {
        const std::string at = "block " + std::to_string(number);
        // Holds the whole compressed block in memory; walk_avro_blocks has already bounded `size`.
        const std::string stored = read_exactly(in, static_cast<int64_t>(size), "block");
        // Keeps the subtraction below from wrapping around.
        if (stored.size() < 4) throw Error(at + " is too short for snappy data");
        const size_t data_size = stored.size() - 4;
        size_t length = 0;
        // Reads just the length prefix, so an excessive claim is refused before decoded_ is
        // allocated.
        if (snappy_uncompressed_length(stored.data(), data_size, &length) != SNAPPY_OK)
            throw Error(at + " is not snappy data");
        if (length > kMaxAvroBlockBytes)
            throw PastLimit(at + " decompresses to more than " + std::to_string(kMaxAvroBlockBytes) + " bytes");
        decoded_.resize(length);
        // `length` goes in as the room available and comes back as the bytes written.
        if (snappy_uncompress(stored.data(), data_size, decoded_.data(), &length) != SNAPPY_OK)
            throw Error(at + " is not snappy data");
        decoded_.resize(length);
        uint32_t expected = 0;
        // The bytes 12 34 56 78 give 0x12345678.
        for (size_t i = data_size; i < stored.size(); ++i) expected = (expected << 8) | static_cast<uint8_t>(stored[i]);
        const auto* bytes = reinterpret_cast<const Bytef*>(decoded_.data());
        if (crc32(crc32(0, nullptr, 0), bytes, static_cast<uInt>(decoded_.size())) != expected)
            throw Error(at + " does not match its checksum");
    }

private:
    // Hands out the decoded block as one piece, already matched against its checksum by the
    // constructor.
    bool produce() override {
        if (given_) return false;
        given_ = true;
        at_ = reinterpret_cast<const uint8_t*>(decoded_.data());
        end_ = at_ + decoded_.size();
        return true;
    }

    std::string decoded_;
    bool given_ = false;
};

// Walks the `count` records of the block, then what is left of it.
void walk_records(AvroBlockBytes& bytes, int64_t count, avro_schema_t schema, AvroDatumWalker& walker,
                  size_t block) {
    for (int64_t i = 0; i < count; ++i) {
        try {
            walker.walk(bytes, schema);
        } catch (const PastLimit&) {
            // PastLimit is an Error too, so it has to be caught first or it would be reported as a
            // fault of this record.
            throw;
        } catch (const Error& e) {
            throw Error("record " + std::to_string(i + 1) + " of block " + std::to_string(block) + ": " + e.what());
        }
    }
    // Bytes after the last record still have to be consumed: left in the stream, they would be
    // taken for the sync marker.
    bytes.skip_rest();
}

template <class Decoder>
void walk_decoded(std::istream& in, uint64_t size, Tally& tally, int64_t count, avro_schema_t schema,
                  AvroDatumWalker& walker, size_t block) {
    DecodedBlock<Decoder> bytes(in, size, tally);
    // The walk must come before the check of ended(), which is settled only when the block has
    // been read through.
    walk_records(bytes, count, schema, walker, block);
    // Avro C refuses a block whose compressed data stops short of its end.
    if (!bytes.ended()) throw Error("block " + std::to_string(block) + " is cut short: its compressed data does not end");
    // Skips compressed bytes after the end marker. If a block of 200000 bytes ends within its
    // first chunk, 134464 are skipped to reach the sync marker.
    discard(in, bytes.unread());
}

}  // namespace

AvroHeader read_avro_header(std::istream& in) {
    char magic[4];
    if (!in.read(magic, 4) || std::string_view(magic, 4) != std::string_view("Obj\x01", 4))
        throw Error("not an Avro object container file");
    std::optional<std::string> schema;
    // A header without an avro.codec entry means uncompressed blocks.
    AvroHeader header{"", "null", ""};
    while (true) {
        // The entries come in groups, each led by its count; a count of 0 ends them.
        int64_t count = read_long(in, "file header");
        if (count == 0) break;
        if (count < 0) {
            // INT64_MIN has no positive counterpart, so negating it would overflow.
            if (count == INT64_MIN) throw Error("bad count in file header");
            count = -count;
            // Not needed here, but it must be read to reach the first entry.
            read_long(in, "file header");  // the entries' size in bytes
        }
        for (int64_t i = 0; i < count; ++i) {
            const std::string key = read_header_bytes(in);
            std::string value = read_header_bytes(in);
            // A repeated codec entry replaces the earlier one, unlike a repeated schema, which is
            // refused.
            if (key == "avro.codec") header.codec = std::move(value);
            if (key != "avro.schema") continue;
            if (schema) throw Error("the file header names its schema twice");
            schema = std::move(value);
        }
    }
    if (!schema) throw Error("the file header has no schema");
    header.schema = std::move(*schema);
    header.sync = read_exactly(in, kSyncSize, "file header");
    return header;
}

void walk_avro_blocks(std::istream& in, const AvroHeader& header, avro_schema_t schema, uint64_t decoded_limit) {
    const std::string& codec = header.codec;
    // Checked before any block, so even a file without blocks is refused, and the last branch
    // below can only be snappy.
    if (codec != "null" && codec != "deflate" && codec != "lzma" && codec != "snappy")
        throw Error("the file is compressed with the " + codec +
                    " codec, which this build cannot read (it reads null, deflate, lzma and snappy)");
    Tally tally{decoded_limit};
    AvroDatumWalker walker;
    // End of file is accepted only here, between blocks; inside one it is an error. A file with a
    // header and no blocks passes.
    for (size_t block = 1; in.peek() != EOF; ++block) {
        const int64_t count = read_long(in, "block");
        const int64_t size = read_long(in, "block");
        const std::string at = "block " + std::to_string(block);
        if (count < 0 || size < 0) throw Error(at + " has a negative count or size");
        // Limits the stored size before anything is read, which also keeps the later narrowing
        // casts in range.
        if (static_cast<uint64_t>(size) > kMaxAvroBlockBytes)
            throw Error(at + " holds more than " + std::to_string(kMaxAvroBlockBytes) + " bytes");
        tally.start_block(block);
        const auto stored = static_cast<uint64_t>(size);
        if (codec == "null") {
            StoredBlock bytes(in, stored, tally);
            walk_records(bytes, count, schema, walker, block);
        } else if (codec == "deflate") {
            walk_decoded<Inflater>(in, stored, tally, count, schema, walker, block);
        } else if (codec == "lzma") {
            walk_decoded<LzmaDecoder>(in, stored, tally, count, schema, walker, block);
        } else {
            SnappyBlock bytes(in, stored, tally, block);
            walk_records(bytes, count, schema, walker, block);
        }
        // Also confirms that the block was consumed to its exact end; a byte too many or too few
        // would shift the marker.
        if (read_exactly(in, kSyncSize, "block") != header.sync)
            throw Error(at + " does not end in the file's sync marker");
    }
}

}  // namespace varnoth::embedded
