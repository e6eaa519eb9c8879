/*
 * Reads Thrift's compact encoding through one cursor that moves forward over a byte range. byte()
 * and skip_bytes() do the bounds checks, and the other reads go through them, so running out of
 * bytes ends in ran_out() wherever it happens. field() and list_header() tell the caller what
 * comes next, and skip() uses them to walk past values of known type without keeping them.
 */
#include "query_engine/embedded/parquet_thrift.hpp"

namespace varnoth::embedded {

// Never returns. The two exceptions tell a range that is only the first part of the data from one
// that is complete and broken.
void ThriftReader::ran_out() const {
    if (more_follows_) throw ThriftNeedsMore{};
    throw ThriftMalformed{"it ends inside a value"};
}

uint8_t ThriftReader::byte() {
    if (at_ == end_) ran_out();
    return *at_++;
}

uint64_t ThriftReader::varint() {
    uint64_t value = 0;
    // Seven bits per byte, lowest first: 0xAC 0x02 gives 44 + (2 << 7) = 300. Ten rounds are
    // allowed, and of the tenth byte only the lowest bit still fits.
    for (int shift = 0; shift < 64; shift += 7) {
        const uint8_t b = byte();
        value |= static_cast<uint64_t>(b & 0x7f) << shift;
        if (!(b & 0x80)) return value;
    }
    throw ThriftMalformed{"a number runs past ten bytes"};
}

void ThriftReader::skip_bytes(uint64_t n) {
    // Compared with the bytes left, since adding a huge n to the pointer first could overflow.
    if (n > static_cast<uint64_t>(end_ - at_)) {
        at_ = end_;
        ran_out();
    }
    at_ += n;
}

// Thrift reads an i32 from the low 32 bits of the number on the wire.
int32_t ThriftReader::i32() {
    const auto u = static_cast<uint32_t>(varint());
    // Undoes the zigzag form, where the low bit holds the sign: 1 is -1, 2 is 1, 3 is -2.
    return static_cast<int32_t>((u >> 1) ^ (~(u & 1) + 1));
}

int64_t ThriftReader::i64() {
    const uint64_t u = varint();
    return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

std::string_view ThriftReader::binary() {
    const auto size = static_cast<int32_t>(varint());
    if (size < 0) throw ThriftMalformed{"a text has a negative length"};
    const uint8_t* at = at_;
    skip_bytes(static_cast<uint64_t>(size));
    // The view points into the reader's input and is valid only as long as those bytes are.
    return {reinterpret_cast<const char*>(at), static_cast<size_t>(size)};
}

bool ThriftReader::element_bool() { return byte() == kThriftTrue; }

uint8_t ThriftReader::field(int16_t& id) {
    const uint8_t header = byte();
    const uint8_t type = header & 0x0f;
    if (type == kThriftStop) return kThriftStop;  // whatever the upper bits say
    if (type > kThriftStruct) throw ThriftMalformed{"a field has a type Thrift does not know"};
    const uint8_t delta = header >> 4;
    // A step of 0 means the whole id follows as a number. Otherwise it adds to the last id: after
    // field 2, header 0x35 is field 5 of type 5.
    id = delta ? static_cast<int16_t>(id + delta) : static_cast<int16_t>(static_cast<int32_t>(i32()));
    return type;
}

std::pair<uint64_t, uint8_t> ThriftReader::list_header() {
    const uint8_t header = byte();
    const uint8_t type = header & 0x0f;
    if (type > kThriftStruct) throw ThriftMalformed{"a list's elements have a type Thrift does not know"};
    // Counts up to 14 fit in the header; 15 says that a varint holds the count.
    if ((header >> 4) != 15) return {header >> 4, type};
    const auto count = static_cast<int32_t>(varint());
    if (count < 0) throw ThriftMalformed{"a list has a negative count"};
    return {static_cast<uint64_t>(count), type};
}

void ThriftReader::skip(uint8_t type, int depth) {
    // Lists, maps and structs each add a level, so this bounds the recursion on nested input.
    if (depth > kMaxDepth) throw ThriftMalformed{"its structures nest deeper than Thrift reads"};
    switch (type) {
        case kThriftTrue:
        case kThriftFalse: return;  // a field's value is in its type
        case kThriftByte: return skip_bytes(1);
        case kThriftI16:
        case kThriftI32:
        case kThriftI64: varint(); return;
        case kThriftDouble: return skip_bytes(8);
        case kThriftBinary: binary(); return;
        case kThriftList:
        case kThriftSet: {
            const auto [count, element] = list_header();
            for (uint64_t i = 0; i < count; ++i) skip_element(element, depth + 1);
            return;
        }
        case kThriftMap: {
            const auto count = static_cast<int32_t>(varint());
            if (count < 0) throw ThriftMalformed{"a map has a negative count"};
            // An empty map has no type byte; reading one would swallow the next field's header.
            if (count == 0) return;
            const uint8_t types = byte();
            if ((types >> 4) > kThriftStruct || (types & 0x0f) > kThriftStruct)
                throw ThriftMalformed{"a map's entries have a type Thrift does not know"};
            for (int32_t i = 0; i < count; ++i) {
                skip_element(types >> 4, depth + 1);
                skip_element(types & 0x0f, depth + 1);
            }
            return;
        }
        case kThriftStruct: {
            int16_t id = 0;
            for (uint8_t inner; (inner = field(id)) != kThriftStop;) skip(inner, depth + 1);
            return;
        }
        default: throw ThriftMalformed{"a value has a type Thrift cannot skip"};
    }
}

// In a list or map, a boolean takes a byte of its own.
void ThriftReader::skip_element(uint8_t type, int depth) {
    if (type == kThriftTrue || type == kThriftFalse) return skip_bytes(1);
    skip(type, depth);
}

}  // namespace varnoth::embedded
