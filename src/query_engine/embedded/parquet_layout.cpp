/*
 * Decodes the bytes of a Parquet footer into a ParquetLayout, then derives a tree and dotted names
 * from its flat schema list. FooterReader's methods share one ThriftReader, so each must leave it
 * just past the structure it read, at the stop byte's end, for its caller to go on; only the stop
 * at the element limit leaves it midway. A field is decoded when both its id and its wire type
 * match, and is otherwise skipped by wire type, keeping the default. parquet_tree works on the
 * finished schema, and parquet_path climbs the parent links that parquet_tree filled.
 */
#include "query_engine/embedded/parquet_layout.hpp"

#include "query_engine/embedded/parquet_thrift.hpp"

#include <algorithm>

namespace varnoth::embedded {
namespace {

// The structures of Parquet's footer that the checks read, each field by its declared type.
class FooterReader {
public:
    FooterReader(ThriftReader& in, size_t max_elements) : in_(in), max_elements_(max_elements) {}

    ParquetLayout file_metadata() {
        ParquetLayout layout;
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if (id == 2 && type == kThriftList) {
                const uint64_t count = in_.list_header().first;
                for (uint64_t i = 0; i < count; ++i) {
                    // The test runs before an element is read, so one more than the limit is kept.
                    // With a limit of 2, three elements are stored and a fourth sets the flag; a
                    // list of exactly three leaves it false, and only the size shows the excess.
                    if (layout.schema.size() > max_elements_) {
                        layout.schema_cut_short = true;
                        return layout;  // refused: the rest is not needed
                    }
                    layout.schema.push_back(schema_element());
                }
            } else if (id == 3 && type == kThriftI64) {
                layout.rows = in_.i64();
            } else if (id == 4 && type == kThriftList) {
                const uint64_t count = in_.list_header().first;
                for (uint64_t i = 0; i < count; ++i) layout.row_groups.push_back(row_group());
            } else if ((id == 5 || id == 7) && type == kThriftList) {
                structs(1);  // key_value_metadata, column_orders
            } else {
                // The depth given to skip is the level of the structure being read: 1 here, 2 in a
                // row group or schema element, 3 in a column chunk, 4 in its metadata. Skipped
                // values thus count against the nesting limit from the footer's top.
                in_.skip(type, 1);
            }
        }
        return layout;
    }

private:
    // A list of structures the checks do not read.
    void structs(int depth) {
        // The element type in the header is ignored: each element is walked as a struct, whatever
        // the wire names.
        const uint64_t count = in_.list_header().first;
        for (uint64_t i = 0; i < count; ++i) in_.skip(kThriftStruct, depth);
    }
    void texts() {
        const uint64_t count = in_.list_header().first;
        for (uint64_t i = 0; i < count; ++i) in_.binary();
    }
    // A list of a structure DuckDB's reader may or may not know: read alike either way only when
    // the wire names the declared element type.
    void list_of(uint8_t declared, int depth) {
        const auto [count, element] = in_.list_header();
        // An empty list passes with any element type, as no element is then read by it.
        if (count > 0 && element != declared)
            throw ThriftMalformed{"a list names another element type than Parquet declares for it"};
        for (uint64_t i = 0; i < count; ++i) in_.skip(element, depth);
    }

    ParquetSchemaElement schema_element() {
        ParquetSchemaElement e;
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if (type == kThriftI32 && id >= 1 && id <= 5 && id != 4) {
                const int32_t v = in_.i32();
                if (id == 1) e.type = v;
                else if (id == 2) e.type_length = v;
                else if (id == 3) e.repetition = v;
                else e.children = v;
            } else if (id == 4 && type == kThriftBinary) {
                // binary() returns a view into the footer's bytes; the copy lets the layout
                // outlive them.
                e.name = std::string(in_.binary());
            } else {
                in_.skip(type, 2);
            }
        }
        return e;
    }

    ParquetRowGroup row_group() {
        ParquetRowGroup group;
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if (id == 1 && type == kThriftList) {
                const uint64_t count = in_.list_header().first;
                for (uint64_t i = 0; i < count; ++i) group.chunks.push_back(column_chunk());
            } else if (id == 3 && type == kThriftI64) {
                group.rows = in_.i64();
            } else if (id == 4 && type == kThriftList) {
                structs(2);  // sorting_columns
            } else {
                in_.skip(type, 2);
            }
        }
        return group;
    }

    ParquetChunk column_chunk() {
        ParquetChunk chunk;
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if (id == 1 && type == kThriftBinary) {
                // Read only to move past the path; that the field is there is all the checks keep.
                in_.binary();
                chunk.in_other_file = true;
            } else if (id == 3 && type == kThriftStruct) {
                column_metadata(chunk);
                chunk.has_metadata = true;
            } else if (id == 8 && type == kThriftStruct) {
                crypto_metadata();
            } else {
                in_.skip(type, 3);
            }
        }
        return chunk;
    }

    void column_metadata(ParquetChunk& chunk) {
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if ((id == 1 || id == 4) && type == kThriftI32) {
                (id == 1 ? chunk.type : chunk.codec) = in_.i32();
            } else if (id == 2 && type == kThriftList) {
                const uint64_t count = in_.list_header().first;  // encodings
                for (uint64_t i = 0; i < count; ++i) in_.i32();
            } else if (id == 3 && type == kThriftList) {
                texts();  // path_in_schema
            } else if ((id == 8 || id == 13) && type == kThriftList) {
                structs(4);  // key_value_metadata, encoding_stats
            } else if (id == 5 && type == kThriftI64) {
                chunk.values = in_.i64();
            } else if (id == 9 && type == kThriftI64) {
                chunk.data_page_offset = in_.i64();
            } else if (id == 11 && type == kThriftI64) {
                // Stays empty when the field is absent, which keeps a missing dictionary page
                // apart from an offset of 0.
                chunk.dictionary_page_offset = in_.i64();
            } else if ((id == 16 || id == 17) && type == kThriftStruct) {
                newer_statistics(id == 16 ? kThriftI64 : kThriftI32);
            } else {
                in_.skip(type, 4);
            }
        }
    }

    // size_statistics (its histograms, lists of i64 at 2 and 3) and geospatial_statistics (its
    // types, a list of i32 at 2).
    void newer_statistics(uint8_t element) {
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            // For field 17 the element is i32, so only its list at 2 is held to a declared type; a
            // list at 3 is skipped like other fields.
            if (type == kThriftList && (id == 2 || (id == 3 && element == kThriftI64))) list_of(element, 6);
            else in_.skip(type, 5);
        }
    }

    // ColumnCryptoMetaData: a union whose column key names a path, a list of texts.
    void crypto_metadata() {
        int16_t id = 0;
        for (uint8_t type; (type = in_.field(id)) != kThriftStop;) {
            if (id != 2 || type != kThriftStruct) {
                in_.skip(type, 4);
                continue;
            }
            // Field ids are stored as steps from the previous one, so the inner struct counts from
            // 0 on its own; sharing id would shift the outer fields that follow.
            int16_t inner = 0;
            for (uint8_t t; (t = in_.field(inner)) != kThriftStop;) {
                if (inner == 1 && t == kThriftList) texts();
                else in_.skip(t, 5);
            }
        }
    }

    ThriftReader& in_;
    size_t max_elements_;
};

}  // namespace

ParquetLayout read_parquet_layout(const uint8_t* footer, size_t size, size_t max_elements) {
    ThriftReader in(footer, size);
    return FooterReader(in, max_elements).file_metadata();
}

// Rebuilds the tree in one pass with a stack of open groups. For root(2 children), a(2), b, c, d,
// the parents come out as 0, 0, 1, 1, 0, the leaves as 2, 3, 4 and the depth as 2, since a leaf
// adds no level. A schema that ends early yields the part read so far.
ParquetTree parquet_tree(const std::vector<ParquetSchemaElement>& schema) {
    ParquetTree tree;
    if (schema.empty()) return tree;
    // Elements past the tree's end keep parent 0 too, so a 0 alone does not prove that an element
    // is a child of the root.
    tree.parent.assign(schema.size(), 0);
    // Each element is the next child of the innermost group that still awaits one.
    struct Open {
        size_t element;
        int64_t awaiting;
        bool repeated, defined;
    };
    tree.depth = 1;
    if (schema[0].children <= 0) return tree;
    std::vector<Open> open{{0, schema[0].children, false, false}};
    for (size_t i = 1; i < schema.size() && !open.empty(); ++i) {
        Open& group = open.back();
        // Counted when the child starts, not when its subtree ends. The closing loop may therefore
        // drop several groups at once, when a last child is itself a group that has just been
        // filled.
        --group.awaiting;
        const ParquetSchemaElement& e = schema[i];
        tree.parent[i] = group.element;
        if (group.element == 0) tree.top_level.push_back(i);
        // Both flags are inherited: a required leaf inside an optional struct is still defined,
        // though not repeated. They are worked out before the push below, which may move the stack
        // and leave the group reference dangling.
        const bool repeated = group.repeated || e.repetition == 2;
        const bool defined = group.defined || e.repetition == 1 || e.repetition == 2;
        if (e.children > 0) {
            open.push_back({i, e.children, repeated, defined});
            tree.depth = std::max(tree.depth, open.size());
        } else {
            tree.leaves.push_back({i, repeated, defined});
        }
        while (!open.empty() && open.back().awaiting <= 0) open.pop_back();
    }
    return tree;
}

std::string parquet_path(const std::vector<ParquetSchemaElement>& schema, const ParquetTree& tree, size_t element) {
    std::vector<size_t> chain;
    // The root's name is left out, so element 0 gives an empty path. In a tree from parquet_tree a
    // parent's index is below its child's, so the climb ends; the size test bounds it for other
    // input.
    for (size_t at = element; at != 0 && chain.size() <= schema.size(); at = tree.parent[at]) chain.push_back(at);
    std::string path;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) path += (path.empty() ? "" : ".") + schema[*it].name;
    return path;
}

}  // namespace varnoth::embedded
