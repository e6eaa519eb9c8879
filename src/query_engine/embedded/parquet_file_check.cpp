/*
 * Decides whether a Parquet file may be read and returns its row count and top-level columns.
 * `read_footer` locates the footer from the end of the file, `check` parses it and tests the
 * schema's size, then its depth, then the pages, and `check_parquet_file` puts the file's name on
 * a failure. The page walk comes last because it reads the most and needs the layout and the tree.
 */
#include "query_engine/embedded/parquet_file_check.hpp"

#include "common/error.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/embedded/parquet_decoded_size.hpp"
#include "query_engine/embedded/parquet_layout.hpp"
#include "query_engine/embedded/parquet_thrift.hpp"
#include "query_engine/embedded/positional_file.hpp"

#include <algorithm>
#include <string>

namespace varnoth::embedded {
namespace {

// The footer's bytes: the file ends in them, their length and the magic "PAR1".
std::string read_footer(const PositionalFile& file) {
    if (!file.ok()) throw Error("it cannot be opened");
    const uint64_t size = file.size();
    // Twelve bytes are the opening magic, the footer's length and the closing magic, four each.
    if (size < 12) throw Error("it is too short to be Parquet (" + std::to_string(size) + " bytes)");
    std::string tail;
    if (!file.read_at(size - 8, 8, tail) || tail.size() != 8) throw Error("it cannot be read");
    if (tail.compare(4, 4, "PARE") == 0) throw Error("its footer is encrypted");
    if (tail.compare(4, 4, "PAR1") != 0) throw Error("it does not end in Parquet's magic PAR1");
    uint32_t length = 0;  // little-endian
    for (int i = 3; i >= 0; --i) length = length << 8 | static_cast<uint8_t>(tail[static_cast<size_t>(i)]);
    // Leaves room for both magics and the length; without it, `size - 8 - length` below could wrap
    // to a huge offset.
    if (length > size - 12)
        throw Error("its footer's stated length of " + std::to_string(length) + " bytes passes the file's size");
    std::string footer;
    if (!file.read_at(size - 8 - length, length, footer) || footer.size() != length) throw Error("it cannot be read");
    return footer;
}

ParquetFooter check(const PositionalFile& file, const CancelToken& cancel) {
    const std::string footer = read_footer(file);
    ParquetLayout layout;
    try {
        layout = read_parquet_layout(reinterpret_cast<const uint8_t*>(footer.data()), footer.size(),
                                     kMaxParquetSchemaElements);
    } catch (const ThriftMalformed& m) {
        throw Error(std::string("its footer does not read: ") + m.what);
    }
    // Tested before the tree is built, so that work is bounded by the element limit.
    if (layout.schema_cut_short || layout.schema.size() > kMaxParquetSchemaElements)
        throw Error("its schema has more than " + std::to_string(kMaxParquetSchemaElements) + " elements");
    const ParquetTree tree = parquet_tree(layout.schema);
    if (tree.depth > static_cast<size_t>(kMaxParquetNesting))
        throw Error("its schema nests " + std::to_string(tree.depth) + " levels deep (at most " +
                    std::to_string(kMaxParquetNesting) + ")");
    check_parquet_decoded_size(file, layout, tree, cancel);

    ParquetFooter out;
    uint64_t group_rows = 0;
    for (const ParquetRowGroup& group : layout.row_groups) group_rows += static_cast<uint64_t>(std::max<int64_t>(group.rows, 0));
    // Takes the larger count: a footer that states 100 rows over groups of 60 and 70 gives 130.
    // Negative counts are taken as 0.
    out.rows = std::max(static_cast<uint64_t>(std::max<int64_t>(layout.rows, 0)), group_rows);
    for (const size_t at : tree.top_level) out.columns.push_back({layout.schema[at].name, layout.schema[at].children > 0});
    return out;
}

}  // namespace

ParquetFooter check_parquet_file(const std::filesystem::path& path, const CancelToken& cancel) {
    try {
        return check(PositionalFile(path), cancel);
    } catch (const QueryCancelled&) {
        // Passed on unchanged, so a cancelled check is not reported as a bad file.
        throw;
    } catch (const Error& e) {
        throw Error("Parquet file " + path.filename().string() + ": " + e.what());
    }
}

}  // namespace varnoth::embedded
