#include "query_engine/embedded/file_checks.hpp"

#include "common/error.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/embedded/csv_width.hpp"
#include "query_engine/embedded/decoded_size_limit.hpp"
#include "query_engine/embedded/json_shape.hpp"
#include "query_engine/embedded/parquet_file_check.hpp"
#include "query_engine/embedded/positional_file.hpp"

#define XXH_INLINE_ALL
#include <xxhash.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <array>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::embedded {
namespace {

namespace fs = std::filesystem;

constexpr size_t kBlockBytes = 1 << 20;
// What the CSV check reads of a file's start: the sniffer types the first 20,480 records, and one
// far wider than the rest costs it minutes even when it is not the header.
constexpr size_t kCsvHeadRecords = 32768;
constexpr size_t kCsvHeadBytes = size_t{1} << 30;
constexpr uint64_t kCsvSnifferRecords = 20480;  // DuckDB's sample_size
constexpr char kCsvCandidates[] = {',', '\t', '|', ';'};
// A resumed scan is kept only while its key paths are few, so the memory stays small.
constexpr size_t kMaxKeptScanBytes = 1 << 20;
constexpr size_t kFingerprintBytes = 16 << 10;
constexpr size_t kMaxEntries = 4096;

// A file's bytes in pieces from `offset`, decompressed when it is gzip or zstd.
class Pieces {
public:
    Pieces(const PositionalFile& file, Compression compression, uint64_t offset = 0)
        : file_(file), compression_(compression), offset_(offset) {
        if (compression_ == Compression::Gzip) {
            zs_ = std::make_unique<z_stream>();
            if (inflateInit2(zs_.get(), 15 + 32) != Z_OK) fail("its gzip data cannot be decompressed here");
        } else if (compression_ == Compression::Zstd) {
            zd_ = ZSTD_createDStream();
            if (!zd_) fail("its zstd data cannot be decompressed here");
        }
    }
    ~Pieces() {
        if (zs_) inflateEnd(zs_.get());
        if (zd_) ZSTD_freeDStream(zd_);
    }
    Pieces(const Pieces&) = delete;
    Pieces& operator=(const Pieces&) = delete;

    // The next piece; false at the end or when the bytes cannot be read (see failed()).
    bool next(std::string_view& piece) {
        if (failed_ || done_) return false;
        if (compression_ == Compression::None) {
            if (!file_.read_at(offset_, kBlockBytes, raw_)) return fail("it cannot be read");
            offset_ += raw_.size();
            if (raw_.empty()) return done_ = true, false;
            piece = raw_;
            return true;
        }
        out_.resize(kBlockBytes);
        for (;;) {
            if (in_at_ == raw_.size()) {
                if (!file_.read_at(offset_, kBlockBytes, raw_)) return fail("it cannot be read");
                offset_ += raw_.size();
                in_at_ = 0;
                if (raw_.empty()) return done_ = true, false;  // a stream cut short: DuckDB says so
            }
            const size_t made = compression_ == Compression::Gzip ? inflate_some() : unzstd_some();
            if (failed_) return false;
            if (made) {
                piece = std::string_view(out_.data(), made);
                return true;
            }
        }
    }
    bool failed() const { return failed_; }
    // Why the bytes could not be read.
    const std::string& failure() const { return failure_; }
    uint64_t offset() const { return offset_; }

private:
    bool fail(const char* why) {
        failed_ = true;
        failure_ = why;
        return false;
    }
    size_t inflate_some() {
        zs_->next_in = reinterpret_cast<Bytef*>(raw_.data() + in_at_);
        zs_->avail_in = static_cast<uInt>(raw_.size() - in_at_);
        zs_->next_out = reinterpret_cast<Bytef*>(out_.data());
        zs_->avail_out = static_cast<uInt>(out_.size());
        const int rc = inflate(zs_.get(), Z_NO_FLUSH);
        in_at_ = raw_.size() - zs_->avail_in;
        if (rc == Z_STREAM_END) {
            inflateReset(zs_.get());  // a gzip file may hold several members
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            fail("its gzip data does not decompress");
        }
        return out_.size() - zs_->avail_out;
    }
    size_t unzstd_some() {
        ZSTD_inBuffer in{raw_.data() + in_at_, raw_.size() - in_at_, 0};
        ZSTD_outBuffer out{out_.data(), out_.size(), 0};
        if (ZSTD_isError(ZSTD_decompressStream(zd_, &out, &in))) fail("its zstd data does not decompress");
        in_at_ += in.pos;
        return out.pos;
    }

    const PositionalFile& file_;
    Compression compression_;
    uint64_t offset_;
    std::string raw_;
    size_t in_at_ = 0;
    std::string out_;
    std::unique_ptr<z_stream> zs_;
    ZSTD_DStream* zd_ = nullptr;
    bool failed_ = false;
    std::string failure_;
    bool done_ = false;
};

// DuckDB tells a compressed file by its name's end as written: x.csv.GZ is read as it is stored,
// though the name's reader is picked with its case folded.
Compression effective(Compression compression, const fs::path& path) {
    if (compression != Compression::Auto) return compression;
    const std::string name = path.filename().string();
    if (name.ends_with(".gz")) return Compression::Gzip;
    if (name.ends_with(".zst")) return Compression::Zstd;
    return Compression::None;
}

// What the checks learned of one file, read one way.
struct Facts {
    std::optional<FileStamp> stamp;
    std::string unreadable;  // why the check could not read the file: it is refused
    // JSON
    size_t deepest = 0;
    size_t key_paths = 0;
    size_t widest_mixed = 0;
    size_t widest_place = 0;
    uint64_t longest_record = 0;
    std::shared_ptr<const JsonShapeScan> scan;  // kept to go on when the file grows
    uint64_t scanned = 0;
    uint64_t head_print = 0, tail_print = 0;
    // CSV: the most fields a record of the head has, by delimiter
    std::map<char, size_t> columns;
    // Parquet: the footer check's refusal, empty when it passes (or the file is no Parquet)
    std::string parquet_refusal;
};

// Parquet's magic at a file's start or end: DuckDB's Parquet reader takes such a file whatever it
// is called, so any read of one gets the footer check.
bool holds_parquet_magic(const PositionalFile& file, uint64_t size) {
    std::string head, tail;
    return (file.read_at(0, 4, head) && head == "PAR1") ||
           (size >= 4 && file.read_at(size - 4, 4, tail) && tail == "PAR1");
}

// The Parquet check's refusal, empty when the file passes it.
std::string parquet_refusal(const fs::path& path, const CancelToken& cancel) {
    try {
        check_parquet_file(path, cancel);
    } catch (const QueryCancelled&) {
        throw;
    } catch (const Error& e) {
        return e.what();
    }
    return {};
}

class Remembered {
public:
    std::optional<Facts> find(const std::string& key) {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    void keep(const std::string& key, Facts facts) {
        std::lock_guard lock(mutex_);
        auto [it, added] = entries_.insert_or_assign(key, std::move(facts));
        if (!added) return;
        order_.push_back(key);
        if (order_.size() > kMaxEntries) {
            entries_.erase(order_.front());
            order_.pop_front();
        }
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
        order_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, Facts> entries_;
    std::list<std::string> order_;
};

Remembered& remembered() {
    static Remembered* facts = new Remembered;  // lives until exit: checks may run while it ends
    return *facts;
}

uint64_t fingerprint(const PositionalFile& file, uint64_t offset, size_t size) {
    std::string bytes;
    if (!file.read_at(offset, size, bytes)) return 0;
    return XXH3_64bits(bytes.data(), bytes.size());
}

// The nesting and key paths of a JSON file, going on from `known` when the file only grew.
Facts json_facts(const PositionalFile& file, Compression compression, const FileStamp& stamp, const std::optional<Facts>& known,
                 const CancelToken& cancel) {
    Facts facts;
    facts.stamp = stamp;
    uint64_t from = 0;
    JsonShapeScan scan(kMaxJsonNesting, kMaxJsonKeyPaths);
    const bool resumable = compression == Compression::None;
    if (resumable && known && known->scan && known->stamp && known->stamp->inode == stamp.inode &&
        stamp.size >= known->scanned && known->scanned >= kFingerprintBytes &&
        fingerprint(file, 0, kFingerprintBytes) == known->head_print &&
        fingerprint(file, known->scanned - kFingerprintBytes, kFingerprintBytes) == known->tail_print) {
        scan = *known->scan;
        from = known->scanned;
    }
    Pieces pieces(file, compression, from);
    std::string_view piece;
    while (pieces.next(piece)) {
        cancel.throw_if_cancelled();
        if (!scan.read(piece)) break;
    }
    if (pieces.failed()) {
        facts.unreadable = pieces.failure();
        return facts;
    }
    facts.deepest = scan.deepest();
    facts.key_paths = scan.key_paths();
    facts.widest_mixed = scan.widest_mixed();
    facts.widest_place = scan.widest_place();
    facts.longest_record = scan.longest_record();
    facts.scanned = pieces.offset();
    if (resumable && !scan.past_depth() && !scan.past_key_paths() && scan.held_bytes() <= kMaxKeptScanBytes &&
        facts.scanned >= kFingerprintBytes) {
        facts.head_print = fingerprint(file, 0, kFingerprintBytes);
        facts.tail_print = fingerprint(file, facts.scanned - kFingerprintBytes, kFingerprintBytes);
        facts.scan = std::make_shared<const JsonShapeScan>(std::move(scan));
    }
    return facts;
}

// The records the check reads: those skipped, then half as many again as the sniffer samples
// (kCsvHeadRecords at the least).
uint64_t csv_records_read(const FileRead& read) {
    const uint64_t sampled = read.sampled_records;
    const uint64_t room = sampled > UINT64_MAX / 2 ? UINT64_MAX : std::max<uint64_t>(kCsvHeadRecords, sampled + sampled / 2);
    return read.skipped_records > UINT64_MAX - room ? UINT64_MAX : read.skipped_records + room;
}

// The widest record of each delimiter among the records the sniffer samples. The check reads at
// most kCsvHeadBytes, and of a compressed file what its size bounds the decoded bytes to: where
// the records the sniffer samples run past that (lines of comments before them, or very long
// lines), the sniffer would read what the check did not, so the file is refused.
void count_columns(const PositionalFile& file, Compression compression, const FileRead& read, Facts& facts,
                   const CancelToken& cancel) {
    std::vector<char> delimiters(std::begin(kCsvCandidates), std::end(kCsvCandidates));
    if (read.delimiter && std::find(delimiters.begin(), delimiters.end(), *read.delimiter) == delimiters.end())
        delimiters.push_back(*read.delimiter);
    CsvWidths widths(delimiters, read.double_quoted, read.comment);
    Pieces pieces(file, compression);
    std::string_view piece;
    uint64_t bytes = 0;
    const uint64_t most_bytes =
        compression == Compression::None ? kCsvHeadBytes : std::min<uint64_t>(kCsvHeadBytes, decoded_size_limit(file.size()));
    const uint64_t records = csv_records_read(read);
    while (widths.records() < records && bytes < most_bytes && pieces.next(piece)) {
        cancel.throw_if_cancelled();
        widths.read(piece);
        bytes += piece.size();
    }
    if (pieces.failed()) facts.unreadable = pieces.failure();
    const uint64_t sampled = read.sampled_records ? read.sampled_records : kCsvSnifferRecords;
    const uint64_t sniffed = read.skipped_records > UINT64_MAX - sampled ? UINT64_MAX : read.skipped_records + sampled;
    if (facts.unreadable.empty() && bytes >= most_bytes && widths.records() < sniffed)
        facts.unreadable = "the " + std::to_string(sniffed) + " records DuckDB's sniffer samples run past its first " +
                           std::to_string(most_bytes) + " bytes, as far as the check reads" +
                           (compression == Compression::None ? "" : " of a compressed file " + decoded_size_limit_reason());
    for (char d : delimiters) facts.columns[d] = widths.widest(d);
}

std::string key_of(const fs::path& path, const FileRead& read, Compression compression) {
    const char kinds[] = {'c', 'j', 'p', 'b'};
    const char kind = read.format == FileFormat::Csv && !read.double_quoted ? 'u' : kinds[static_cast<int>(read.format)];
    std::string records = read.format == FileFormat::Csv ? std::to_string(csv_records_read(read)) + ":" : "";
    if (read.format == FileFormat::Csv && read.comment) records += std::string("#") + *read.comment;
    return std::string(1, kind) + records + static_cast<char>('0' + static_cast<int>(compression)) +
           path.string();
}

// A JSON reader holds a whole record while it reads it, in some 17 times its bytes. DuckDB
// refuses a record past its maximum_object_size, 16 MiB unless a read gives more. Given more, a
// compressed file of 600 KB with a record of 600 MB took 9.8 GB and two and a half minutes; a
// record is bounded as the decoded bytes of other formats are, with DuckDB's default as the floor.
void refuse_long_record(const Facts& facts, const FileRead& read) {
    constexpr uint64_t kDefaultRecordBytes = 16ull << 20;
    if (read.record_bytes <= kDefaultRecordBytes || !facts.stamp) return;
    if (std::min(facts.longest_record, read.record_bytes) > decoded_size_limit(facts.stamp->size, kDefaultRecordBytes))
        throw Error("it holds a JSON record of " + std::to_string(facts.longest_record) +
                    " bytes, more than a read may hold at once " + decoded_size_limit_reason(kDefaultRecordBytes));
}

// DuckDB's CSV reader reads a compressed file in buffers of the size a read gives, whatever the
// file holds (a plain file's buffers are no larger than the file). A 600 KB gzip read with a
// buffer_size of 700 MB took 6.2 GB, and a max_line_size of 700 MB asked for 10.4 GiB at once: a
// buffer is bounded as decoded bytes are, with DuckDB's default of 32 MiB as the floor.
void refuse_large_buffers(const FileRead& read, Compression compression, uint64_t stored) {
    constexpr uint64_t kDefaultBufferBytes = 32ull << 20;
    if (compression == Compression::None || read.buffer_bytes <= kDefaultBufferBytes) return;
    if (read.buffer_bytes > decoded_size_limit(stored, kDefaultBufferBytes))
        throw Error("a compressed file may not be read in buffers of " + std::to_string(read.buffer_bytes) +
                    " bytes, more than it may decode to " + decoded_size_limit_reason(kDefaultBufferBytes));
}

void refuse_json(const Facts& facts, const FileRead& read) {
    refuse_long_record(facts, read);
    const bool typed_through = read.typed_depth <= 0 || read.typed_depth > kMaxTypedJsonDepth;
    const size_t allowed = typed_through ? kMaxJsonNestingTypedThrough : kMaxJsonNesting;
    if (facts.deepest > allowed) {
        if (typed_through)
            throw Error("JSON nests deeper than " + std::to_string(allowed) +
                        " levels of arrays and objects, the most it may when read_json types every level (give a "
                        "maximum_depth of at most " + std::to_string(kMaxTypedJsonDepth) + ")");
        throw Error("JSON nests deeper than " + std::to_string(allowed) + " levels of arrays and objects");
    }
    if (!read.detects_keys) return;
    if (facts.key_paths > kMaxJsonKeyPaths)
        throw Error("JSON objects use more than " + std::to_string(kMaxJsonKeyPaths) + " distinct key paths");
    if (facts.widest_mixed > kMaxTextColumns)
        throw Error("JSON objects hold more than " + std::to_string(kMaxTextColumns) +
                    " distinct keys in one place with values of different kinds, each of which would be a column");
    // Keys whose values are all of one kind become a map, unless the read turns that off.
    if (!read.infers_maps && facts.widest_place > kMaxTextColumns)
        throw Error("JSON objects hold more than " + std::to_string(kMaxTextColumns) +
                    " distinct keys in one place, each of which would be a column with this map_inference_threshold");
}

}  // namespace

size_t check_file(const fs::path& path, const FileRead& read, const CancelToken& cancel) {
    const std::optional<FileStamp> stamp = file_stamp(path);
    if (!stamp) return 0;  // the reader reports a file it cannot open
    // DuckDB waits on a pipe for a writer, and reads a device or a socket for as long as it gives.
    if (!stamp->regular) throw Error("it is not a regular file, so it cannot be checked before it is read");
    const bool as_stored = read.format == FileFormat::Parquet || read.format == FileFormat::Bytes;
    const Compression compression = as_stored ? Compression::None : effective(read.compression, path);
    if (read.format == FileFormat::Csv) refuse_large_buffers(read, compression, stamp->size);
    const std::string key = key_of(path, read, compression);
    std::optional<Facts> known = remembered().find(key);
    const bool current = known && known->stamp == stamp &&
                         (read.format != FileFormat::Csv || !read.delimiter || known->columns.count(*read.delimiter));
    Facts facts;
    if (current) {
        facts = std::move(*known);
    } else {
        PositionalFile file(path);
        if (!file.ok()) return 0;
        if (read.format == FileFormat::Json) {
            facts = json_facts(file, compression, *stamp, known, cancel);
        } else if (read.format == FileFormat::Csv) {
            facts.stamp = stamp;
            count_columns(file, compression, read, facts, cancel);
        } else {
            facts.stamp = stamp;
        }
        if (read.format == FileFormat::Parquet || holds_parquet_magic(file, stamp->size))
            facts.parquet_refusal = parquet_refusal(path, cancel);
        remembered().keep(key, facts);
    }
    if (!facts.parquet_refusal.empty()) throw Error(facts.parquet_refusal);
    if (!facts.unreadable.empty()) throw Error(facts.unreadable);
    switch (read.format) {
        case FileFormat::Json: refuse_json(facts, read); return facts.widest_place;
        case FileFormat::Parquet:
        case FileFormat::Bytes: return 0;
        case FileFormat::Csv: {
            size_t widest = 0;
            if (read.delimiter) {
                widest = facts.columns[*read.delimiter];
            } else {
                for (const auto& [d, n] : facts.columns) widest = std::max(widest, n);
            }
            if (widest > kMaxTextColumns)
                throw Error("CSV has more than " + std::to_string(kMaxTextColumns) + " columns");
            return 0;
        }
    }
    return 0;
}

void forget_file_checks() { remembered().clear(); }

}  // namespace varnoth::embedded
