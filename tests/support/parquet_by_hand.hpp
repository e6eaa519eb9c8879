// Parquet files without row groups, written byte by byte: the footer's schema is given element by
// element, as Parquet lists it (depth first; a group says how many children follow it).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace varnoth::testing::parquet_by_hand {

struct Element {
    std::string name;
    int32_t children = 0;  // 0: an optional INT32 column
};

class CompactWriter {
public:
    void i32(int16_t id, int64_t v) {
        header(id, 5);
        zigzag(v);
    }
    void i64(int16_t id, int64_t v) {
        header(id, 6);
        zigzag(v);
    }
    void text(int16_t id, const std::string& s) {
        header(id, 8);
        varint(s.size());
        out_ += s;
    }
    void struct_list(int16_t id, size_t count) {
        header(id, 9);
        if (count < 15) {
            out_ += static_cast<char>(count << 4 | 12);
        } else {
            out_ += static_cast<char>(0xf0 | 12);
            varint(count);
        }
    }
    void begin() { last_.push_back(0); }
    void end() {
        out_ += '\0';
        last_.pop_back();
    }
    const std::string& bytes() const { return out_; }

private:
    void header(int16_t id, uint8_t type) {
        out_ += static_cast<char>((id - last_.back()) << 4 | type);  // ids rise by at most 15 here
        last_.back() = id;
    }
    void varint(uint64_t u) {
        for (; u >= 0x80; u >>= 7) out_ += static_cast<char>((u & 0x7f) | 0x80);
        out_ += static_cast<char>(u);
    }
    void zigzag(int64_t v) { varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }

    std::string out_;
    std::vector<int16_t> last_{0};
};

// A file whose root group holds `schema` (the root itself comes first and is made here).
inline std::string parquet_file(const std::vector<Element>& schema, int32_t root_children) {
    CompactWriter w;
    w.i32(1, 1);  // version
    w.struct_list(2, schema.size() + 1);
    w.begin();
    w.text(4, "schema");
    w.i32(5, root_children);
    w.end();
    for (const Element& e : schema) {
        w.begin();
        if (e.children == 0) w.i32(1, 1);  // INT32
        w.i32(3, 1);                        // OPTIONAL
        w.text(4, e.name);
        if (e.children) w.i32(5, e.children);
        w.end();
    }
    w.i64(3, 0);           // num_rows
    w.struct_list(4, 0);   // row_groups
    const std::string footer = w.bytes() + '\0';
    const auto n = static_cast<uint32_t>(footer.size());
    return "PAR1" + footer + std::string{static_cast<char>(n), static_cast<char>(n >> 8), static_cast<char>(n >> 16),
                                         static_cast<char>(n >> 24)} +
           "PAR1";
}

// One column x inside `depth` groups, each inside the one before.
inline std::string nested_parquet(int depth) {
    std::vector<Element> schema;
    for (int i = 0; i < depth; ++i) schema.push_back({"g" + std::to_string(i), 1});
    schema.push_back({"x"});
    return parquet_file(schema, 1);
}

// `columns` flat columns.
inline std::string wide_parquet(int columns) {
    std::vector<Element> schema;
    for (int i = 0; i < columns; ++i) schema.push_back({"c" + std::to_string(i)});
    return parquet_file(schema, columns);
}

}  // namespace varnoth::testing::parquet_by_hand
