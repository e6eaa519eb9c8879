// A walk over the encoded records of one Avro block, by the writer schema, that makes no value.
// Avro C's reader recurses once a level of data and converts an enum index without looking at it,
// so every record is walked here first, iteratively, before the library reads any of it.
#pragma once
#include <avro.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace varnoth::embedded {

// How deep records, arrays and maps may nest in one record (a union is part of the level of the
// value it holds). Avro C's reader takes about 400 bytes of stack a level, so 2,000 levels stay
// far inside the smallest thread stack the app runs on; a linked list 1,000 links long is 1,001.
inline constexpr size_t kMaxAvroDataDepth = 2000;

// The decoded bytes of one block, pulled a chunk at a time from wherever they come from.
class AvroBlockBytes {
public:
    virtual ~AvroBlockBytes() = default;

    // The next byte, or -1 at the end of the block.
    int get() {
        if (at_ == end_ && !refill()) return -1;
        return *at_++;
    }
    // Skips `count` bytes; false when the block ends first.
    bool skip(uint64_t count);
    // Skips what is left of the block.
    void skip_rest();

protected:
    // Points at_ and end_ at the next decoded bytes; false at the end of the block.
    virtual bool refill() = 0;

    const uint8_t* at_ = nullptr;
    const uint8_t* end_ = nullptr;
};

class AvroDatumWalker {
public:
    // Walks one value of `schema` (the writer schema, checked by unreadable_avro_schema). Throws
    // Error when the block ends inside it, a length or count is negative, a union or enum index
    // names no branch or symbol, or it nests deeper than kMaxAvroDataDepth.
    void walk(AvroBlockBytes& bytes, avro_schema_t schema);

private:
    struct Level {
        avro_schema_t schema;  // a record, an array or a map
        size_t next_field = 0;
        int64_t items_left = 0;  // in the current block of an array or map
    };

    // Takes a value that holds no others, or opens a level for one that does.
    void start(AvroBlockBytes& bytes, avro_schema_t schema);
    // The next item of the array or map on top, or false once its last block is read.
    bool next_item(AvroBlockBytes& bytes, Level& level);

    std::vector<Level> levels_;  // kept between records, for its storage
};

}  // namespace varnoth::embedded
