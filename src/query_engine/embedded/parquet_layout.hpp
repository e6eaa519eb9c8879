// What a Parquet footer says, read as DuckDB reads it (parquet_thrift.hpp): the schema, element by
// element, and each row group's column chunks with where their pages start.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::embedded {

// Parquet's physical types and codecs, as the footer numbers them.
enum ParquetType : int32_t { kBoolean = 0, kInt32 = 1, kInt64 = 2, kInt96 = 3, kFloat = 4, kDouble = 5,
                             kByteArray = 6, kFixedLenByteArray = 7 };
enum ParquetCodec : int32_t { kUncompressed = 0, kSnappy = 1, kGzip = 2, kLzo = 3, kBrotli = 4, kLz4Hadoop = 5,
                              kZstd = 6, kLz4Raw = 7 };

struct ParquetSchemaElement {
    std::string name;
    int32_t type = -1;  // none: a group
    int32_t type_length = 0;
    int32_t repetition = 0;  // 0 required, 1 optional, 2 repeated
    int64_t children = 0;
};

struct ParquetChunk {
    bool has_metadata = false;
    bool in_other_file = false;  // file_path set: DuckDB refuses it
    int32_t type = -1;
    int32_t codec = kUncompressed;
    int64_t values = 0;
    int64_t data_page_offset = 0;
    std::optional<int64_t> dictionary_page_offset;
};

struct ParquetRowGroup {
    int64_t rows = 0;
    std::vector<ParquetChunk> chunks;
};

struct ParquetLayout {
    std::vector<ParquetSchemaElement> schema;  // depth first; the root first
    int64_t rows = 0;                          // the file's own count
    std::vector<ParquetRowGroup> row_groups;
    bool schema_cut_short = false;  // read no further than kMaxElements: the file is refused
};

// Reads the footer's bytes. Throws ThriftMalformed where they do not read. Reading stops after
// `max_elements` + 1 schema elements, which is enough to refuse the file.
ParquetLayout read_parquet_layout(const uint8_t* footer, size_t size, size_t max_elements);

// A leaf of the schema: the columns DuckDB reads pages for, in the order of each row group's chunks.
struct ParquetLeaf {
    size_t element = 0;     // its index in the schema
    bool repeated = false;  // its pages carry repetition levels
    bool defined = false;   // and definition levels
};

// The schema's tree: its leaves, the root's children, and how deep it nests (the root is one
// level). Elements past the tree's end are not part of it.
struct ParquetTree {
    std::vector<ParquetLeaf> leaves;
    std::vector<size_t> top_level;  // schema indices
    std::vector<size_t> parent;     // of each element in the tree
    size_t depth = 0;
};
ParquetTree parquet_tree(const std::vector<ParquetSchemaElement>& schema);

// An element's names from below the root, dotted ("a.b.c").
std::string parquet_path(const std::vector<ParquetSchemaElement>& schema, const ParquetTree& tree, size_t element);

}  // namespace varnoth::embedded
