// The framing of an Avro object container read without Avro C: its header, and a walk over its
// blocks that measures what each decompresses to without keeping it. Avro C inflates a whole
// block into memory however large it claims or turns out to be, so a container is walked first.
#pragma once
#include <cstdint>
#include <istream>
#include <string>

namespace varnoth::embedded {

// What one compressed block may decompress to: writers close a block every few tens of kilobytes.
inline constexpr uint64_t kMaxAvroBlockBytes = 128ull << 20;

struct AvroHeader {
    std::string schema;  // the avro.schema entry, as written
    std::string codec;   // the avro.codec entry; "null" when there is none
};

// Reads the header and walks every block. Throws Error when the container is not one, its header
// names its schema twice or not at all (Avro C would read the last of two), a block is cut short,
// has a negative count or size or a wrong sync marker, or decompresses to more than
// kMaxAvroBlockBytes (deflate, snappy and lzma; another codec is left for Avro C to refuse).
AvroHeader scan_avro_container(std::istream& in);

}  // namespace varnoth::embedded
