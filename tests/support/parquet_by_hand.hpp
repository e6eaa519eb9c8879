// Parquet files written byte by byte: files without row groups, whose footer's schema is given
// element by element, as Parquet lists it (depth first; a group says how many children follow
// it), and files of one text column made of pages given one by one (a dictionary whose one entry
// every row names, a DELTA_BYTE_ARRAY page whose values each repeat the one before).
#pragma once
#include "support/deflate_once.hpp"

#include <algorithm>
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
    // A list of structs; `element_type` is the type its header names (12, a struct, as writers do).
    void struct_list(int16_t id, size_t count, uint8_t element_type = 12) {
        header(id, 9);
        if (count < 15) {
            out_ += static_cast<char>(count << 4 | element_type);
        } else {
            out_ += static_cast<char>(0xf0 | element_type);
            varint(count);
        }
    }
    void boolean(int16_t id, bool v) { header(id, v ? 1 : 2); }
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

// A file whose root group holds `schema` (the root itself comes first and is made here); its
// schema list's header names `element_type`.
inline std::string parquet_file(const std::vector<Element>& schema, int32_t root_children, uint8_t element_type = 12) {
    CompactWriter w;
    w.i32(1, 1);  // version
    w.struct_list(2, schema.size() + 1, element_type);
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
inline std::string nested_parquet(int depth, uint8_t element_type = 12) {
    std::vector<Element> schema;
    for (int i = 0; i < depth; ++i) schema.push_back({"g" + std::to_string(i), 1});
    schema.push_back({"x"});
    return parquet_file(schema, 1, element_type);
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

enum PageType { kDataPage = 0, kDictionaryPage = 2, kDataPageV2 = 3 };
enum Encoding { kPlain = 0, kDeltaBinaryPacked = 5, kDeltaByteArray = 7, kRleDictionary = 8 };

struct Page {
    int type = kDataPage;
    int32_t values = 0;
    std::string body;  // as decoded; gzipped here unless `stored`
    int encoding = kRleDictionary;
    bool stored = false;  // v2: its values left uncompressed
    int32_t stated_size = -1;  // the uncompressed size its header states, when not the body's
};

// A page with its header; its body gzipped (the GZIP codec), or, when `stored`, as it is.
inline std::string page(const Page& p) {
    const std::string compressed = p.stored ? p.body : gzipped(p.body);
    CompactWriter w;
    w.i32(1, p.type);
    w.i32(2, p.stated_size >= 0 ? p.stated_size : static_cast<int32_t>(p.body.size()));
    w.i32(3, static_cast<int32_t>(compressed.size()));
    w.struct_field(p.type == kDictionaryPage ? 7 : p.type == kDataPageV2 ? 8 : 5);
    w.i32(1, p.values);
    if (p.type == kDataPageV2) {
        w.i32(2, 0);         // num_nulls
        w.i32(3, p.values);  // num_rows
        w.i32(4, p.encoding);
        w.i32(5, 0);  // the levels' bytes: none
        w.i32(6, 0);
        w.boolean(7, !p.stored);
    } else {
        w.i32(2, p.type == kDictionaryPage ? kPlain : p.encoding);
        if (p.type == kDataPage) {
            w.i32(3, 3);  // definition levels: RLE
            w.i32(4, 3);  // repetition levels: RLE
        }
    }
    w.end();
    return w.bytes() + '\0' + compressed;
}

// A gzip page: a dictionary page of `values` entries, or a data page of `values` dictionary indices.
inline std::string page(bool dictionary, int32_t values, const std::string& body) {
    return page(Page{dictionary ? kDictionaryPage : kDataPage, values, body});
}

inline std::string varint(uint64_t u) {
    std::string out;
    for (; u >= 0x80; u >>= 7) out += static_cast<char>((u & 0x7f) | 0x80);
    return out + static_cast<char>(u);
}
inline std::string zigzag(int64_t v) { return varint((static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63)); }

// Definition levels of `rows` rows all at `level`, one RLE run with its length before it (bit
// width 1 for a level of 1, 2 for 2 or 3).
inline std::string all_defined(int32_t rows, char level) {
    const std::string run = varint(static_cast<uint64_t>(rows) << 1) + level;
    return little_endian32(static_cast<uint32_t>(run.size())) + run;
}

// DELTA_BINARY_PACKED: blocks of 128 values in `miniblocks` miniblocks of 32 (0 miniblocks writes
// a header the engine cannot divide by).
inline std::string delta_binary_packed(const std::vector<int64_t>& values, uint64_t miniblocks = 4) {
    std::string out = varint(128) + varint(miniblocks) + varint(values.size()) + zigzag(values.empty() ? 0 : values[0]);
    if (miniblocks == 0) return out;
    for (size_t start = 1; start < values.size(); start += 128) {
        const size_t end = std::min(values.size(), start + 128);
        int64_t least = values[start] - values[start - 1];
        for (size_t i = start; i < end; ++i) least = std::min(least, values[i] - values[i - 1]);
        std::string widths, packed;
        for (uint64_t m = 0; m < miniblocks; ++m) {
            const size_t from = start + m * 32, to = std::min(end, from + 32);
            uint64_t most = 0;
            for (size_t i = from; i < to; ++i) most = std::max<uint64_t>(most, static_cast<uint64_t>(values[i] - values[i - 1] - least));
            int width = 0;
            while (width < 64 && (most >> width)) ++width;
            widths += static_cast<char>(from < end ? width : 0);
            if (from >= end) continue;
            std::string bits(static_cast<size_t>(width) * 4, '\0');
            for (size_t i = from; i < to; ++i) {
                const uint64_t v = static_cast<uint64_t>(values[i] - values[i - 1] - least);
                for (int b = 0; b < width; ++b)
                    if (v >> b & 1) bits[((i - from) * static_cast<size_t>(width) + static_cast<size_t>(b)) / 8] |=
                                        static_cast<char>(1 << (((i - from) * static_cast<size_t>(width) + static_cast<size_t>(b)) % 8));
            }
            packed += bits;
        }
        out += zigzag(least) + widths + packed;
    }
    return out;
}

// A file of one optional text column, `group`.`member` (or `member` alone when `group` is empty),
// of `rows` rows in the pages given, GZIP-compressed; `dictionary_first` sets the chunk's
// dictionary offset to its first page.
inline std::string text_column_parquet(const std::string& group, const std::string& member,
                                       const std::vector<std::string>& pages, int32_t rows, bool dictionary_first,
                                       int32_t codec = 2) {
    std::string data;
    for (const std::string& p : pages) data += p;
    const auto chunk_size = static_cast<int64_t>(data.size());
    const int64_t first_page = 4;
    const int64_t data_at = dictionary_first ? 4 + static_cast<int64_t>(pages.front().size()) : first_page;
    CompactWriter w;
    w.i32(1, 1);  // version
    w.struct_list(2, group.empty() ? 2 : 3);
    w.begin();
    w.text(4, "schema");
    w.i32(5, 1);
    w.end();
    if (!group.empty()) {
        w.begin();
        w.i32(3, 1);  // OPTIONAL
        w.text(4, group);
        w.i32(5, 1);
        w.end();
    }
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
    w.i64(2, first_page);
    w.struct_field(3);
    w.i32(1, 6);
    w.i32_list(2, {0, 3, 8});
    if (group.empty()) w.text_list(3, {member});
    else w.text_list(3, {group, member});
    w.i32(4, codec);
    w.i64(5, rows);
    w.i64(6, chunk_size);  // near enough: readers go by the page headers
    w.i64(7, chunk_size);
    w.i64(9, data_at);
    if (dictionary_first) w.i64(11, first_page);
    w.end();
    w.end();
    w.i64(2, chunk_size);
    w.i64(3, rows);
    w.end();
    const std::string footer = w.bytes() + '\0';
    return "PAR1" + data + footer + little_endian32(static_cast<uint32_t>(footer.size())) + "PAR1";
}

// A file of one column `group`.`member` (an optional text inside an optional group, as a Delta
// checkpoint's add.path, or `member` alone when `group` is empty) of `rows` rows that all name
// entry `index` of the dictionary `entries`, gzipped.
inline std::string dictionary_text_parquet(const std::string& group, const std::string& member,
                                           const std::vector<std::string>& entries, uint8_t index, int32_t rows) {
    std::string plain;
    for (const std::string& e : entries) plain += little_endian32(static_cast<uint32_t>(e.size())) + e;
    const std::string dictionary = page(true, static_cast<int32_t>(entries.size()), plain);
    // Every row defined (level 2 inside a group, 1 alone), then `index` for every row, each one run.
    const std::string data = page(false, rows, all_defined(rows, group.empty() ? '\1' : '\2') + '\1' +
                                                   varint(static_cast<uint64_t>(rows) << 1) + static_cast<char>(index));
    return text_column_parquet(group, member, {dictionary, data}, rows, true);
}

inline std::string repeated_text_parquet(const std::string& group, const std::string& member, const std::string& text,
                                         int32_t rows) {
    return dictionary_text_parquet(group, member, {text}, 0, rows);
}

// A file of one optional text column s, `rows` rows of one DELTA_BYTE_ARRAY page: the first value
// is `text`, and every one after takes all of the one before as its prefix.
inline std::string delta_prefix_parquet(const std::string& text, int32_t rows, uint64_t miniblocks = 4) {
    std::vector<int64_t> prefixes(static_cast<size_t>(rows), static_cast<int64_t>(text.size()));
    std::vector<int64_t> suffixes(static_cast<size_t>(rows), 0);
    prefixes[0] = 0;
    suffixes[0] = static_cast<int64_t>(text.size());
    const std::string values = delta_binary_packed(prefixes, miniblocks) + delta_binary_packed(suffixes, miniblocks) + text;
    return text_column_parquet("", "s", {page(Page{kDataPage, rows, all_defined(rows, '\1') + values, kDeltaByteArray})},
                               rows, false);
}

}  // namespace varnoth::testing::parquet_by_hand
