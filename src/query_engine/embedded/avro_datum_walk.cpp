/*
 * Steps over one encoded value by its schema, checking lengths, counts and indexes without
 * building anything. The open records, arrays and maps sit on levels_ instead of the call stack:
 * start either consumes a value that holds no others or pushes a level, and the loop in walk feeds
 * that level's next field or item back to start. Bytes come through AvroBlockBytes, which refills
 * when its chunk runs out, so a value may straddle chunks. An Error leaves the byte source partway
 * through the block.
 */
#include "query_engine/embedded/avro_datum_walk.hpp"

#include "common/error.hpp"
#include "query_engine/embedded/avro_schema_check.hpp"

#include <algorithm>
#include <string>

namespace varnoth::embedded {
namespace {

[[noreturn]] void cut_short() { throw Error("the block ends inside it"); }

// A zig-zag varint of at most ten bytes, as Avro writes ints, longs, counts and lengths.
int64_t read_long(AvroBlockBytes& bytes) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const int byte = bytes.get();
        if (byte < 0) cut_short();
        // The tenth byte arrives at shift 63. An eleventh would shift a 64-bit value by 70, which
        // is undefined, so it is refused before the shift.
        if (shift > 63) throw Error("a number in it runs past ten bytes");
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if (!(byte & 0x80)) break;
    }
    // Undoes zig-zag, where the low bit holds the sign: 4 gives 2 ^ 0 = 2, and 3 gives 1 ^ all
    // ones = -2.
    return static_cast<int64_t>((value >> 1) ^ (~(value & 1) + 1));
}

void skip(AvroBlockBytes& bytes, uint64_t count) {
    if (!bytes.skip(count)) cut_short();
}

void skip_length_prefixed(AvroBlockBytes& bytes) {
    const int64_t length = read_long(bytes);
    if (length < 0) throw Error("a string or bytes value in it has a negative length");
    skip(bytes, static_cast<uint64_t>(length));
}

std::string name_of(avro_schema_t schema) {
    const char* name = avro_schema_type_name(schema);
    return name ? name : "?";
}

}  // namespace

// Moves chunk by chunk, so a huge claimed count costs no more than the bytes the block really has.
// A count of zero succeeds even at the end of the block.
bool AvroBlockBytes::skip(uint64_t count) {
    while (count > 0) {
        if (at_ == end_ && !refill()) return false;
        const auto n = static_cast<size_t>(std::min<uint64_t>(count, static_cast<uint64_t>(end_ - at_)));
        at_ += n;
        count -= n;
    }
    return true;
}

void AvroBlockBytes::skip_rest() {
    at_ = end_;
    while (refill()) at_ = end_;
}

void AvroDatumWalker::walk(AvroBlockBytes& bytes, avro_schema_t schema) {
    // A walk that threw leaves its levels behind.
    levels_.clear();
    start(bytes, schema);
    while (!levels_.empty()) {
        Level& level = levels_.back();
        if (avro_typeof(level.schema) == AVRO_RECORD) {
            if (level.next_field == avro_schema_record_size(level.schema)) {
                levels_.pop_back();
                continue;
            }
            // Advanced before start, which may push onto levels_ and move its storage. Nothing may
            // use level after that call.
            const int field = static_cast<int>(level.next_field++);
            start(bytes, avro_schema_record_field_get_by_index(level.schema, field));
            continue;
        }
        if (!next_item(bytes, level)) {
            levels_.pop_back();
            continue;
        }
        if (avro_typeof(level.schema) == AVRO_MAP) {
            skip_length_prefixed(bytes);  // the key
            start(bytes, avro_schema_map_values(level.schema));
        } else {
            start(bytes, avro_schema_array_items(level.schema));
        }
    }
}

bool AvroDatumWalker::next_item(AvroBlockBytes& bytes, Level& level) {
    if (level.items_left == 0) {
        int64_t count = read_long(bytes);
        if (count == 0) return false;
        if (count < 0) {
            // A negative count is followed by the block's size in bytes, which readers may skip by.
            if (count == INT64_MIN) throw Error("an array or map block in it has a count out of range");
            // -3 means three items. INT64_MIN has no positive counterpart in 64 bits, hence the
            // test above.
            count = -count;
            // The size is read only to get past it; the items are still walked one by one.
            read_long(bytes);
        }
        level.items_left = count;
    }
    --level.items_left;
    return true;
}

void AvroDatumWalker::start(AvroBlockBytes& bytes, avro_schema_t schema) {
    // Levels hold resolved types, since walk tests avro_typeof on them directly.
    schema = link_resolved(schema);
    if (avro_typeof(schema) == AVRO_UNION) {
        const int64_t index = read_long(bytes);
        const auto branches = static_cast<int64_t>(avro_schema_union_size(schema));
        if (index < 0 || index >= branches)
            throw Error("union index " + std::to_string(index) + " is not one of its " + std::to_string(branches) +
                        " branches");
        // A union never holds a union directly, so one step reaches the value.
        schema = link_resolved(avro_schema_union_branch(schema, static_cast<int>(index)));
    }
    switch (avro_typeof(schema)) {
        case AVRO_NULL: return;
        case AVRO_BOOLEAN: return skip(bytes, 1);
        case AVRO_INT32:
        case AVRO_INT64: read_long(bytes); return;
        case AVRO_FLOAT: return skip(bytes, 4);
        case AVRO_DOUBLE: return skip(bytes, 8);
        case AVRO_STRING:
        case AVRO_BYTES: return skip_length_prefixed(bytes);
        case AVRO_FIXED: return skip(bytes, static_cast<uint64_t>(avro_schema_fixed_size(schema)));
        case AVRO_ENUM: {
            const int64_t index = read_long(bytes);
            if (index < 0 || index >= avro_schema_enum_number_of_symbols(schema))
                throw Error("enum index " + std::to_string(index) + " of type " + name_of(schema) +
                            " is not one of its symbols");
            return;
        }
        case AVRO_RECORD:
        case AVRO_ARRAY:
        case AVRO_MAP:
            // Only records, arrays and maps count: a string inside the 2,000th level still passes.
            if (levels_.size() == kMaxAvroDataDepth)
                throw Error("it nests deeper than " + std::to_string(kMaxAvroDataDepth) + " levels");
            levels_.push_back({schema});
            return;
        default: throw Error("it holds a value of type " + name_of(schema) + ", which cannot be read");
    }
}

}  // namespace varnoth::embedded
