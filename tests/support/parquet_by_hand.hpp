// Parquet files written byte by byte: files without row groups, whose footer's schema is given
// element by element, as Parquet lists it (depth first; a group says how many children follow
// it), and a file of one text column whose rows all name one dictionary entry.
#pragma once
#include "support/deflate_once.hpp"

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
    // A struct member: its fields follow, up to end().
    void struct_field(int16_t id) {
        header(id, 12);
        begin();
    }
    void i32_list(int16_t id, const std::vector<int32_t>& values) {
        list_header(id, values.size(), 5);
        for (int32_t v : values) zigzag(v);
    }
    void text_list(int16_t id, const std::vector<std::string>& values) {
        list_header(id, values.size(), 8);
        for (const std::string& v : values) {
            varint(v.size());
            out_ += v;
        }
    }
    void begin() { last_.push_back(0); }
    void end() {
        out_ += '\0';
        last_.pop_back();
    }
    const std::string& bytes() const { return out_; }

private:
    void list_header(int16_t id, size_t count, uint8_t element_type) {  // short lists only
        header(id, 9);
        out_ += static_cast<char>(count << 4 | element_type);
    }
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

inline std::string gzipped(const std::string& bytes) { return deflate_once(bytes, 15 + 16); }

inline std::string little_endian32(uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A gzip page with its header: a dictionary page of `values` entries, or a data page of `values`
// dictionary indices.
inline std::string page(bool dictionary, int32_t values, const std::string& body) {
    const std::string compressed = gzipped(body);
    CompactWriter w;
    w.i32(1, dictionary ? 2 : 0);  // DICTIONARY_PAGE, DATA_PAGE
    w.i32(2, static_cast<int32_t>(body.size()));
    w.i32(3, static_cast<int32_t>(compressed.size()));
    w.struct_field(dictionary ? 7 : 5);
    w.i32(1, values);
    w.i32(2, dictionary ? 0 : 8);  // PLAIN, RLE_DICTIONARY
    if (!dictionary) {
        w.i32(3, 3);  // definition levels: RLE
        w.i32(4, 3);  // repetition levels: RLE
    }
    w.end();
    return w.bytes() + '\0' + compressed;
}

// A file of one column `group`.`member` (an optional text inside an optional group, as a Delta
// checkpoint's add.path), `rows` rows that all hold `text`: its one dictionary entry, gzipped.
inline std::string repeated_text_parquet(const std::string& group, const std::string& member, const std::string& text,
                                         int32_t rows) {
    const std::string dictionary = page(true, 1, little_endian32(static_cast<uint32_t>(text.size())) + text);
    // Definition level 2 (both present) for every row, then index 0 for every row, each as one run.
    std::string levels;
    for (uint64_t u = static_cast<uint64_t>(rows) << 1; u; u >>= 7) levels += static_cast<char>((u & 0x7f) | (u >= 0x80 ? 0x80 : 0));
    const std::string run = levels;
    const std::string data = page(false, rows, little_endian32(static_cast<uint32_t>(run.size() + 1)) + run + '\2' +
                                                   '\1' + run + '\0');
    const int64_t dictionary_at = 4, data_at = 4 + static_cast<int64_t>(dictionary.size());
    const auto chunk_size = static_cast<int64_t>(dictionary.size() + data.size());
    CompactWriter w;
    w.i32(1, 1);  // version
    w.struct_list(2, 3);
    w.begin();
    w.text(4, "schema");
    w.i32(5, 1);
    w.end();
    w.begin();
    w.i32(3, 1);  // OPTIONAL
    w.text(4, group);
    w.i32(5, 1);
    w.end();
    w.begin();
    w.i32(1, 6);  // BYTE_ARRAY
    w.i32(3, 1);
    w.text(4, member);
    w.i32(6, 0);  // UTF8
    w.end();
    w.i64(3, rows);
    w.struct_list(4, 1);
    w.begin();
    w.struct_list(1, 1);
    w.begin();
    w.i64(2, dictionary_at);
    w.struct_field(3);
    w.i32(1, 6);
    w.i32_list(2, {0, 3, 8});
    w.text_list(3, {group, member});
    w.i32(4, 2);  // GZIP
    w.i64(5, rows);
    w.i64(6, chunk_size);  // near enough: readers go by the page headers
    w.i64(7, chunk_size);
    w.i64(9, data_at);
    w.i64(11, dictionary_at);
    w.end();
    w.end();
    w.i64(2, chunk_size);
    w.i64(3, rows);
    w.end();
    const std::string footer = w.bytes() + '\0';
    return "PAR1" + dictionary + data + footer + little_endian32(static_cast<uint32_t>(footer.size())) + "PAR1";
}

}  // namespace varnoth::testing::parquet_by_hand
