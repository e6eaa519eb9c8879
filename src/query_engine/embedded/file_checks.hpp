// What a file must pass before one of DuckDB's readers gets it, whoever names the file (the
// folder's mount, the refresh of a changed file, a user's own read_json or FROM 'x.parquet'):
// JSON that nests or branches past what the reader survives in time and stack, a Parquet footer
// the reader cannot be trusted with (in any file holding Parquet's magic, whatever it is read
// as: DuckDB's Parquet reader takes such a file by any name), a CSV wider than a table is let be.
//
// What a check learns of a file is remembered by its stamp (size, times, inode): an unchanged file
// is not read again, and a JSON file that only grew is read from where the last check ended.
#pragma once
#include "query_engine/cancel_token.hpp"
#include "query_engine/embedded/file_tables.hpp"

#include <compare>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace varnoth::embedded {

// The stacks of DuckDB's threads (32 MiB, see common/thread_stacks.hpp) hold about 69,000 levels of
// objects and 250,000 of arrays while the reader detects or reads them (about 485 and 135 bytes
// of stack a level, mixtures between); a sixth of the objects' figure is let through.
inline constexpr size_t kMaxJsonNesting = 10000;
// Reading JSON typed to every level (read_json's own default, or a maximum_depth past 1,000)
// costs time and memory with the square of the nesting: 1,000 levels of objects took about
// 1 s and 150 MB, 4,000 levels 16 s and 1.6 GB.
inline constexpr int kMaxTypedJsonDepth = 1000;
inline constexpr size_t kMaxJsonNestingTypedThrough = 1000;
// Detection keeps a node for each distinct key path: 300,000 of them take about a second, a
// million 10 to 16 s and 640 MB, three million minutes. A large vocabulary (256,000 keys) fits.
inline constexpr size_t kMaxJsonKeyPaths = 300000;
// Binding slows with the square of the columns (20,000 took 1.7 s to sniff and 1.3 s to bind a
// first query; a JSON record of 30,000 keys of mixed kinds 5.5 s to detect); a workbook's sheet
// holds at most 16,384. For JSON the columns are the distinct keys one place holds.
inline constexpr size_t kMaxTextColumns = 20000;

// Bytes: read as they are (read_text, read_blob, a FROM name no reader claims), so only a file
// holding Parquet's magic is checked, for its footer.
enum class FileFormat { Csv, Json, Parquet, Bytes };
enum class Compression { Auto, None, Gzip, Zstd };  // Auto: by the file name, as DuckDB does

struct FileRead {
    FileFormat format = FileFormat::Csv;
    // JSON: the depth to which the reader types values; 0 when it types every level.
    int typed_depth = 64;
    // CSV: the delimiter the reader uses (the NUL byte among them), or nothing when the sniffer may
    // pick any.
    std::optional<char> delimiter;
    Compression compression = Compression::Auto;
    // JSON: whether the reader detects a structure (and so keeps a node for each key path).
    bool detects_keys = true;
    // JSON: the most bytes of one record the reader holds (its maximum_object_size), 0 for
    // DuckDB's default.
    uint64_t record_bytes = 0;
    // JSON: whether detection makes a place of many keys whose values are of one kind a map (its
    // map_inference_threshold, 200 by default); false when it is off or past kMaxTextColumns, so
    // that every key may be a column.
    bool infers_maps = true;
    // CSV: whether the reader takes " as the quote (false when told another quote, or none).
    bool double_quoted = true;
    // CSV: the records the reader skips and the records its sniffer samples after them (0 for
    // its default, 20,480; past the size of any file for all of them).
    uint64_t skipped_records = 0;
    uint64_t sampled_records = 0;
    // CSV: the reader's comment character, when it is given one.
    std::optional<char> comment;
    // CSV: the bytes of each buffer the reader reads a compressed file in (its buffer_size, else
    // 16 times its max_line_size), 0 for DuckDB's default.
    uint64_t buffer_bytes = 0;

    // Reads that compare equal get the same checks.
    auto operator<=>(const FileRead&) const = default;
};

// The depth the engine's own JSON readers type to: past it values are read as JSON text.
inline constexpr int kMountedJsonDepth = 64;

// Throws Error with the file's reason when `read` may not have it, or when the check cannot read
// (or decompress) what the reader would: it cannot tell what the reader would make of it. A file
// that cannot be opened passes: the reader reports that itself. Honours `cancel` between pieces.
// Returns what a read of several files adds up: the most distinct keys one place of a JSON file
// holds (DuckDB's detection merges the places of the files one read names).
size_t check_file(const std::filesystem::path& path, const FileRead& read, const CancelToken& cancel = CancelToken());

// Drops what earlier checks learned (for measuring a first check).
void forget_file_checks();

}  // namespace varnoth::embedded
