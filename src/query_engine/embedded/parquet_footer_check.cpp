#include "query_engine/embedded/parquet_footer_check.hpp"

#include "common/error.hpp"

#include <cstdint>
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::embedded {
namespace {

// The Thrift compact protocol's types, as far as Parquet's footer uses them.
enum Type : uint8_t { kTrue = 1, kFalse = 2, kByte = 3, kI16 = 4, kI32 = 5, kI64 = 6, kDouble = 7, kBinary = 8,
                      kList = 9, kSet = 10, kMap = 11, kStruct = 12 };
constexpr int kMaxThriftDepth = 64;  // Thrift's own limit: DuckDB refuses deeper footers

struct Malformed {};  // the footer does not read: DuckDB says why

struct FooterFacts {
    std::vector<int64_t> children;  // each schema element's num_children
    std::vector<std::string> names;  // and its name
    uint64_t rows = 0;
};

class CompactReader {
public:
    CompactReader(const uint8_t* data, size_t size) : at_(data), end_(data + size) {}

    // What the FileMetaData says of the schema (field 2) and the rows (field 3, and each row
    // group's field 3).
    FooterFacts facts() {
        FooterFacts facts;
        uint64_t group_rows = 0;
        int16_t id = 0;
        for (uint8_t type; (type = field(id)) != 0;) {
            if (id == 2 && type == kList) {
                schema(facts);
                if (facts.children.size() > kMaxParquetSchemaElements) return facts;
            } else if (id == 3 && type == kI64) {
                facts.rows = std::max(facts.rows, static_cast<uint64_t>(std::max<int64_t>(zigzag(), 0)));
            } else if (id == 4 && type == kList) {
                const auto [count, element] = list_header();
                if (element != kStruct) throw Malformed{};
                for (uint64_t i = 0; i < count; ++i) group_rows += row_group_rows();
            } else {
                skip(type, 1);
            }
        }
        facts.rows = std::max(facts.rows, group_rows);
        return facts;
    }

private:
    uint8_t byte() {
        if (at_ == end_) throw Malformed{};
        return *at_++;
    }
    uint64_t varint() {
        uint64_t value = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            const uint8_t b = byte();
            value |= static_cast<uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return value;
        }
        throw Malformed{};
    }
    int64_t zigzag() {
        const uint64_t u = varint();
        return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1));
    }
    void skip_bytes(uint64_t n) {
        if (n > static_cast<uint64_t>(end_ - at_)) throw Malformed{};
        at_ += n;
    }

    // The next field's type (0 at the struct's end); `id` follows the field ids.
    uint8_t field(int16_t& id) {
        const uint8_t header = byte();
        if (header == 0) return 0;
        const uint8_t delta = header >> 4;
        id = delta ? static_cast<int16_t>(id + delta) : static_cast<int16_t>(zigzag());
        return header & 0x0f;
    }
    std::pair<uint64_t, uint8_t> list_header() {
        const uint8_t header = byte();
        const uint64_t count = (header >> 4) == 15 ? varint() : header >> 4;
        return {count, static_cast<uint8_t>(header & 0x0f)};
    }

    // The num_children and name of each schema element, in order; one past the limit is enough
    // to refuse.
    void schema(FooterFacts& facts) {
        const auto [count, element] = list_header();
        if (element != kStruct) throw Malformed{};
        for (uint64_t i = 0; i < count && facts.children.size() <= kMaxParquetSchemaElements; ++i) {
            facts.names.emplace_back();
            facts.children.push_back(element_children(facts.names.back()));
        }
    }

    uint64_t row_group_rows() {
        uint64_t rows = 0;
        int16_t id = 0;
        for (uint8_t type; (type = field(id)) != 0;) {
            if (id == 3 && type == kI64) rows = static_cast<uint64_t>(std::max<int64_t>(zigzag(), 0));
            else skip(type, 2);
        }
        return rows;
    }

    int64_t element_children(std::string& name) {
        int64_t children = 0;
        int16_t id = 0;
        for (uint8_t type; (type = field(id)) != 0;) {
            if (id == 5 && type == kI32) {
                children = zigzag();
            } else if (id == 4 && type == kBinary) {
                const uint64_t size = varint();
                if (size > static_cast<uint64_t>(end_ - at_)) throw Malformed{};
                name.assign(reinterpret_cast<const char*>(at_), size);
                at_ += size;
            } else {
                skip(type, 2);
            }
        }
        return children;
    }

    void skip(uint8_t type, int depth) {
        if (depth > kMaxThriftDepth) throw Malformed{};
        switch (type) {
            case kTrue:
            case kFalse: return;  // a field's value is in its type
            case kByte: return skip_bytes(1);
            case kI16:
            case kI32:
            case kI64: varint(); return;
            case kDouble: return skip_bytes(8);
            case kBinary: return skip_bytes(varint());
            case kList:
            case kSet: {
                const auto [count, element] = list_header();
                for (uint64_t i = 0; i < count; ++i) skip_element(element, depth + 1);
                return;
            }
            case kMap: {
                const uint64_t count = varint();
                if (count == 0) return;
                const uint8_t types = byte();
                for (uint64_t i = 0; i < count; ++i) {
                    skip_element(types >> 4, depth + 1);
                    skip_element(types & 0x0f, depth + 1);
                }
                return;
            }
            case kStruct: {
                int16_t id = 0;
                for (uint8_t inner; (inner = field(id)) != 0;) skip(inner, depth + 1);
                return;
            }
            default: throw Malformed{};
        }
    }
    // In a list or map, a boolean takes a byte of its own.
    void skip_element(uint8_t type, int depth) {
        if (type == kTrue || type == kFalse) return skip_bytes(1);
        skip(type, depth);
    }

    const uint8_t* at_;
    const uint8_t* end_;
};

// The footer's bytes, or nothing when the file does not end like a plain Parquet file.
std::optional<std::vector<uint8_t>> read_footer(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto size = static_cast<uint64_t>(in.tellg());
    if (size < 12) return std::nullopt;
    char tail[8];
    in.seekg(static_cast<std::streamoff>(size - 8));
    if (!in.read(tail, 8) || std::string(tail + 4, 4) != "PAR1") return std::nullopt;
    uint32_t length = 0;  // little-endian
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(tail[i]);
    if (length > size - 12) return std::nullopt;
    std::vector<uint8_t> footer(length);
    in.seekg(static_cast<std::streamoff>(size - 8 - length));
    if (!in.read(reinterpret_cast<char*>(footer.data()), length)) return std::nullopt;
    return footer;
}

// How deep the schema's tree goes: each element is the next child of the innermost group that
// still awaits one, and a group awaits its num_children.
size_t nesting_of(const std::vector<int64_t>& children) {
    std::vector<int64_t> awaiting;
    size_t deepest = 0;
    for (const int64_t count : children) {
        if (!awaiting.empty()) --awaiting.back();
        if (count > 0) awaiting.push_back(count);
        deepest = std::max(deepest, awaiting.size());
        while (!awaiting.empty() && awaiting.back() <= 0) awaiting.pop_back();
    }
    return deepest;
}


// The root's children: each next one follows the whole subtree of the one before.
std::vector<ParquetColumn> top_level_columns(const FooterFacts& facts) {
    std::vector<ParquetColumn> columns;
    if (facts.children.empty()) return columns;
    size_t at = 1;
    for (int64_t n = 0; n < facts.children[0] && at < facts.children.size(); ++n) {
        columns.push_back({facts.names[at], facts.children[at] > 0});
        // Skip the subtree: every element opens as many more as it has children.
        for (int64_t pending = 1; pending > 0 && at < facts.children.size(); ++at)
            pending += std::max<int64_t>(facts.children[at], 0) - 1;
    }
    return columns;
}

}  // namespace

std::optional<ParquetFooter> read_parquet_footer(const std::filesystem::path& path) {
    const auto footer = read_footer(path);
    if (!footer) return std::nullopt;
    FooterFacts facts;
    try {
        facts = CompactReader(footer->data(), footer->size()).facts();
    } catch (const Malformed&) {
        return std::nullopt;
    }
    const std::string file = "Parquet file " + path.filename().string();
    if (facts.children.size() > kMaxParquetSchemaElements)
        throw Error(file + ": its schema has more than " + std::to_string(kMaxParquetSchemaElements) + " elements");
    // The root is one level: a flat table nests 1.
    if (const size_t depth = nesting_of(facts.children); depth > static_cast<size_t>(kMaxParquetNesting))
        throw Error(file + ": its schema nests " + std::to_string(depth) + " levels deep (at most " +
                    std::to_string(kMaxParquetNesting) + ")");
    return ParquetFooter{facts.rows, top_level_columns(facts)};
}

uint64_t check_parquet_footer(const std::filesystem::path& path) {
    const auto footer = read_parquet_footer(path);
    return footer ? footer->rows : 0;
}

}  // namespace varnoth::embedded
