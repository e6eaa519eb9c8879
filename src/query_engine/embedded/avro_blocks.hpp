// The framing of an Avro object container read without Avro C: its header, and a walk over its
// blocks that decodes each one a chunk at a time and walks its records without keeping them.
// Avro C reads a whole block into memory however large it claims or turns out to be, and its
// reader recurses through the data, so a container is walked first.
#pragma once
#include <avro.h>

#include <cstdint>
#include <istream>
#include <string>

namespace varnoth::embedded {

// What one block may hold once decoded, whatever its codec: writers close a block every few tens
// of kilobytes.
inline constexpr uint64_t kMaxAvroBlockBytes = 128ull << 20;

struct AvroHeader {
    std::string schema;  // the avro.schema entry, as written
    std::string codec;   // the avro.codec entry; "null" when there is none
    std::string sync;    // the marker every block ends in
};

// Reads the header. Throws Error when the container is not one, is cut short, or its header names
// its schema twice (Avro C would read the last of two) or not at all. A value is read in pieces,
// so a length the file does not hold costs no more than the file.
AvroHeader read_avro_header(std::istream& in);

// Walks every block after the header, and each record in it by `schema` (see AvroDatumWalker).
// Throws Error when a block is cut short, has a negative count or size or a wrong sync marker,
// holds or decodes to more than kMaxAvroBlockBytes, or when the blocks together decode to more
// than `decoded_limit` (decoded_size_limit of the file's size), or the codec is not one of null,
// deflate, snappy and lzma (the ones Avro C reads), as the message says.
void walk_avro_blocks(std::istream& in, const AvroHeader& header, avro_schema_t schema, uint64_t decoded_limit);

}  // namespace varnoth::embedded
