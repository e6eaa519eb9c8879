// Parquet's metadata as DuckDB's reader reads it: Thrift's compact protocol over bytes in memory.
// A field of a known type is read by the type its structure declares, whatever the element type a
// list on the wire names (DuckDB's generated readers ignore it); a field that is unknown, or whose
// wire type differs from the declared one, is skipped by its wire type, as Thrift skips it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace varnoth::embedded {

// The bytes do not read as Thrift: `what` says where they stop making sense.
struct ThriftMalformed {
    const char* what;
};
// The bytes end inside a value: thrown only when the reader was told more may follow.
struct ThriftNeedsMore {};

// Thrift's compact wire types.
enum ThriftType : uint8_t {
    kThriftStop = 0,
    kThriftTrue = 1,
    kThriftFalse = 2,
    kThriftByte = 3,
    kThriftI16 = 4,
    kThriftI32 = 5,
    kThriftI64 = 6,
    kThriftDouble = 7,
    kThriftBinary = 8,
    kThriftList = 9,
    kThriftSet = 10,
    kThriftMap = 11,
    kThriftStruct = 12,
};

class ThriftReader {
public:
    // `more_follows`: the bytes are a window on a longer text, so running out asks for more.
    ThriftReader(const uint8_t* data, size_t size, bool more_follows = false)
        : start_(data), at_(data), end_(data + size), more_follows_(more_follows) {}

    size_t consumed() const { return static_cast<size_t>(at_ - start_); }

    // The next field of the struct being read, as its wire type (kThriftStop at its end); `id`
    // follows the field ids from one call to the next and starts at 0 for each struct.
    uint8_t field(int16_t& id);
    // A list's or set's header: its count and the wire type of its elements. A type Thrift does not
    // know, or a negative count, is malformed.
    std::pair<uint64_t, uint8_t> list_header();

    int32_t i32();
    int64_t i64();
    std::string_view binary();
    // A boolean inside a list: a byte of its own (a field's is in its type).
    bool element_bool();
    // Passes over a value of wire type `type`, `depth` structures down.
    void skip(uint8_t type, int depth = 0);

    // Thrift's own limit on nesting while it skips: DuckDB refuses a deeper footer.
    static constexpr int kMaxDepth = 64;

private:
    uint8_t byte();
    uint64_t varint();
    void skip_bytes(uint64_t n);
    void skip_element(uint8_t type, int depth);
    [[noreturn]] void ran_out() const;

    const uint8_t* start_;
    const uint8_t* at_;
    const uint8_t* end_;
    bool more_follows_;
};

}  // namespace varnoth::embedded
