/*
 * Adds up what the pages of a Parquet file decode to and throws when the sum passes the limit for
 * a file of that size. `run` drives it: a first pass has `walk` follow the page headers of the
 * chunks and estimate what encoded values stand for, and only if that sum is too high does a
 * second pass read the values of chunks whose estimate can drop. Within a walk, `read_page_header`
 * finds where a body starts, `body` decodes it when its contents matter, and the `named_by_`
 * methods price its values. `walked_` and `stated_` run across chunks and grow in the first pass
 * alone.
 */
#include "query_engine/embedded/parquet_decoded_size.hpp"

#include "common/error.hpp"
#include "query_engine/engine.hpp"
#include "query_engine/embedded/decoded_size_limit.hpp"
#include "query_engine/embedded/parquet_codecs.hpp"
#include "query_engine/embedded/parquet_thrift.hpp"
#include "query_engine/embedded/parquet_value_runs.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

namespace varnoth::embedded {
namespace {

enum PageType : int32_t { kDataPage = 0, kDictionaryPage = 2, kDataPageV2 = 3 };
enum Encoding : int32_t { kPlainDictionary = 2, kDeltaBinaryPacked = 5, kDeltaLengthByteArray = 6, kDeltaByteArray = 7,
                          kRleDictionary = 8 };

// Sums and products stop at the largest uint64_t instead of wrapping, since a total that wrapped
// to a small number would slip under the limit.
uint64_t add(uint64_t a, uint64_t b) { return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b; }
uint64_t times(uint64_t a, uint64_t b) {
    return b && a > std::numeric_limits<uint64_t>::max() / b ? std::numeric_limits<uint64_t>::max() : a * b;
}

// The sizes and the type start at -1, so a header that leaves one out is refused by `walk` and not
// taken for an empty page or a data page (type 0).
struct PageHeader {
    int32_t type = -1;
    int32_t uncompressed = -1;
    int32_t compressed = -1;
    bool has_header = false;  // the data or dictionary header its type needs
    int32_t values = 0;
    int32_t encoding = 0;
    int32_t definition_bytes = 0;  // v2: levels stored before the values, uncompressed
    int32_t repetition_bytes = 0;
    bool values_compressed = true;  // v2
    size_t size = 0;                // of the header itself
};

// The fields of a data page's (v1, 5), a dictionary page's (7) or a v2 data page's (8) header.
void read_page_kind(ThriftReader& in, int16_t kind, PageHeader& h) {
    int16_t id = 0;
    for (uint8_t type; (type = in.field(id)) != kThriftStop;) {
        // Field 1 is the count of values in all three kinds. The encoding is field 2 in kinds 5
        // and 7 but field 4 in kind 8, where fields 5 and 6 are the byte lengths of the levels.
        // Field 2 of kind 8 is another count and must fall through to the skip.
        if (type == kThriftI32 && (id == 1 || (id == 2 && kind != 8) || (kind == 8 && id >= 4 && id <= 6))) {
            const int32_t v = in.i32();
            if (id == 1) h.values = v;
            else if (id == 2 || id == 4) h.encoding = v;
            else if (id == 5) h.definition_bytes = v;
            else h.repetition_bytes = v;
        } else if (kind == 8 && id == 7 && (type == kThriftTrue || type == kThriftFalse)) {
            // A compact-protocol boolean field has its value in its type, so there is nothing more
            // to read.
            h.values_compressed = type == kThriftTrue;
        } else {
            in.skip(type, 2);
        }
    }
}

PageHeader parse_page_header(ThriftReader& in) {
    PageHeader h;
    // Indexed by field id, hence nine slots for ids up to 8.
    bool kinds[9] = {};
    int16_t id = 0;
    for (uint8_t type; (type = in.field(id)) != kThriftStop;) {
        if (id >= 1 && id <= 3 && type == kThriftI32) {
            (id == 1 ? h.type : id == 2 ? h.uncompressed : h.compressed) = in.i32();
        } else if ((id == 5 || id == 7 || id == 8) && type == kThriftStruct) {
            read_page_kind(in, id, h);
            kinds[id] = true;
        } else {
            in.skip(type, 1);
        }
    }
    // The type and the nested header must agree: a page of type 0 that carries only field 8 has no
    // usable header, and its counts would come from the wrong struct.
    h.has_header = (h.type == kDataPage && kinds[5]) || (h.type == kDictionaryPage && kinds[7]) ||
                   (h.type == kDataPageV2 && kinds[8]);
    // The page's body starts this many bytes after the header's offset.
    h.size = in.consumed();
    return h;
}

// The header at `offset`, read a window at a time: a header's statistics may make it long.
PageHeader read_page_header(const PositionalFile& file, uint64_t offset) {
    if (offset >= file.size()) throw Error("a page starts past the end of the file");
    const uint64_t left = file.size() - offset;
    std::string window;
    // The windows grow 512, 4096, 32768 and so on, cut at the end of the file. Each try parses
    // from the header's first byte into a fresh PageHeader, so nothing of a partial parse is kept.
    for (uint64_t size = 512;; size *= 8) {
        const auto want = static_cast<size_t>(std::min(size, left));
        if (!file.read_at(offset, want, window) || window.size() != want) throw Error("the file cannot be read");
        try {
            // The last argument tells the reader whether the file goes on past this window.
            // ThriftNeedsMore is the one outcome that loops again, with a larger window.
            ThriftReader in(reinterpret_cast<const uint8_t*>(window.data()), window.size(), want < left);
            return parse_page_header(in);
        } catch (const ThriftNeedsMore&) {
        } catch (const ThriftMalformed& m) {
            throw Error(std::string("a page header does not read: ") + m.what);
        }
    }
}

// The fixed width of a dictionary entry of `type`; 0 for BYTE_ARRAY, whose entries are read.
uint64_t entry_width(int32_t type, int32_t type_length) {
    switch (type) {
        case kBoolean: return 1;
        case kInt32:
        case kFloat: return 4;
        case kInt96: return 12;
        case kFixedLenByteArray: return static_cast<uint64_t>(std::max(type_length, 0));
        case kByteArray: return 0;
        // INT64 and DOUBLE end up here.
        default: return 8;
    }
}

// The caller must have checked that four bytes remain at `at`. Bytes 2C 01 00 00 give 300.
uint32_t little_endian32(std::string_view bytes, size_t at) {
    uint32_t v = 0;
    for (int b = 3; b >= 0; --b) v = v << 8 | static_cast<uint8_t>(bytes[at + static_cast<size_t>(b)]);
    return v;
}

// One column chunk's walk: what its pages state, and what its values name.
struct ChunkCost {
    // The sum of the pages' uncompressed sizes, dictionary pages included.
    uint64_t stated = 0;
    // Bytes that the values stand for on top of `stated`.
    uint64_t named = 0;
    bool measurable = false;  // `named` is an estimate that reading the values may lower
};

// Good for one `run`: the counters are not reset. It keeps references, so the file, layout, tree
// and token must outlive it.
class PageWalk {
public:
    PageWalk(const PositionalFile& file, const ParquetLayout& layout, const ParquetTree& tree, const CancelToken& cancel)
        : file_(file), layout_(layout), tree_(tree), cancel_(cancel), limit_(decoded_size_limit(file.size())) {}

    void run() {
        struct Walked {
            size_t group, column;
            ChunkCost cost;
        };
        std::vector<Walked> chunks;
        uint64_t total = 0;
        for (size_t g = 0; g < layout_.row_groups.size(); ++g) {
            const ParquetRowGroup& group = layout_.row_groups[g];
            // `walk` uses one index for both the chunk and its leaf in the schema, so the two
            // lists must be equally long.
            if (group.chunks.size() != tree_.leaves.size())
                throw Error("row group " + std::to_string(g + 1) + " has " + std::to_string(group.chunks.size()) +
                            " column chunks for " + std::to_string(tree_.leaves.size()) + " columns");
            for (size_t c = 0; c < group.chunks.size(); ++c) {
                const ChunkCost cost = in_context(g, c, [&] { return walk(g, c, false); });
                total = add(total, add(cost.stated, cost.named));
                chunks.push_back({g, c, cost});
            }
        }
        if (total <= limit_) return;
        // The largest estimates first: one long entry among short ones is most often one chunk.
        std::vector<size_t> order(chunks.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return chunks[a].cost.named > chunks[b].cost.named; });
        // With a limit of 1,000, take a chunk that states 100 bytes and is estimated to name
        // 5,000. The total of 5,100 is too high, so the chunk is walked again; if its values
        // really name 300, the total becomes 5,100 - 5,000 + 300 = 400 and the file passes without
        // further reading.
        for (size_t i : order) {
            Walked& chunk = chunks[i];
            // For these chunks a second walk would compute the same number, so it is spared.
            if (!chunk.cost.measurable) continue;
            const uint64_t exact = in_context(chunk.group, chunk.column, [&] { return walk(chunk.group, chunk.column, true); }).named;
            total = add(total - std::min(total, chunk.cost.named), exact);
            chunk.cost.named = exact;
            if (total <= limit_) return;
        }
        // The list cannot be empty here, as a total above the limit needs at least one chunk.
        // Costs already measured replace their estimates in this comparison.
        const auto most = std::max_element(chunks.begin(), chunks.end(), [](const Walked& a, const Walked& b) {
            return add(a.cost.stated, a.cost.named) < add(b.cost.stated, b.cost.named);
        });
        throw Error("its pages decode to more than " + std::to_string(limit_) + " bytes " + decoded_size_limit_reason() +
                    ", the most in column " +
                    column_name(most->column) + " of row group " + std::to_string(most->group + 1));
    }

private:
    std::string column_name(size_t column) const {
        return parquet_path(layout_.schema, tree_, tree_.leaves[column].element);
    }

    template <class Work>
    ChunkCost in_context(size_t group, size_t column, Work&& work) {
        try {
            return work();
        } catch (const QueryCancelled&) {
            // Cancellation goes on with its own type and text, so callers can tell it from a file
            // that does not read.
            throw;
        } catch (const Error& e) {
            // Row groups are counted from 0 in the code and from 1 in messages.
            throw Error("column " + column_name(column) + " of row group " + std::to_string(group + 1) + ": " + e.what());
        }
    }

    std::string read(uint64_t offset, uint64_t size) const {
        std::string bytes;
        // A short read counts as a failure, so callers may rely on getting `size` bytes.
        if (!file_.read_at(offset, static_cast<size_t>(size), bytes) || bytes.size() != size)
            throw Error("the file cannot be read");
        return bytes;
    }

    // A page's body as DuckDB decodes it: whole, or, in a v2 data page, its levels as stored and
    // then its values.
    static bool stored_as_is(const ParquetChunk& chunk, const PageHeader& h) {
        return chunk.codec == kUncompressed || (h.type == kDataPageV2 && !h.values_compressed);
    }

    // `at` is the offset just past the header. `walk` has already checked that the sizes are not
    // negative and that the body lies inside the file.
    std::string body(const ParquetChunk& chunk, const PageHeader& h, uint64_t at) const {
        std::string stored = read(at, static_cast<uint64_t>(h.compressed));
        if (stored_as_is(chunk, h)) return stored;
        if (h.type != kDataPageV2) return decompress_parquet_page(chunk.codec, stored, static_cast<uint64_t>(h.uncompressed));
        const size_t levels = static_cast<size_t>(h.definition_bytes) + static_cast<size_t>(h.repetition_bytes);
        // `walk` compares the levels with the uncompressed size; here they must also fit in the
        // stored bytes, or the substr below would start past the end.
        if (levels > stored.size()) throw Error("a page's levels take more bytes than the page");
        std::string out = stored.substr(0, levels);
        // The stated size covers levels and values together: with 1,000 bytes stated and 40 of
        // levels, the rest must decode to 960. The subtraction cannot wrap, because `walk` refuses
        // levels larger than the stated size.
        out += decompress_parquet_page(chunk.codec, std::string_view(stored).substr(levels),
                                       static_cast<uint64_t>(h.uncompressed) - levels);
        return out;
    }

    // Where a data page's values start in its body, past its repetition and definition levels.
    static std::optional<size_t> values_at(const std::string& body, const PageHeader& h, const ParquetLeaf& leaf) {
        if (h.type == kDataPageV2) {
            const uint64_t levels = static_cast<uint64_t>(h.definition_bytes) + static_cast<uint64_t>(h.repetition_bytes);
            if (levels > body.size()) return std::nullopt;
            return static_cast<size_t>(levels);
        }
        size_t at = 0;
        // In a v1 page each level block that is present starts with its own four-byte length,
        // repetition first. Blocks of 3 and 6 bytes put the values at 4 + 3 + 4 + 6 = 17; a flat
        // required column has neither, so its values start at 0.
        for (const bool present : {leaf.repeated, leaf.defined}) {
            if (!present) continue;
            // `at` never passes the body's end, so this subtraction and the next cannot wrap.
            if (body.size() - at < 4) return std::nullopt;
            const uint64_t length = little_endian32(body, at);
            if (length > body.size() - at - 4) return std::nullopt;  // the engine refuses the page
            at += 4 + static_cast<size_t>(length);
        }
        return at;
    }

    // The bytes the dictionary indices of a data page name.
    uint64_t named_by_indices(const std::string& body, const PageHeader& h, const ParquetLeaf& leaf,
                              const std::vector<uint32_t>& entries) const {
        const std::optional<size_t> at = values_at(body, h, leaf);
        if (!at || *at >= body.size()) return 0;
        // The first byte of the values is the bit width of the indices; the runs follow it.
        const int width = static_cast<uint8_t>(body[*at]);
        if (width > 32) throw Error("its dictionary indices are " + std::to_string(width) + " bits wide");
        uint64_t named = 0;
        // Runs past the end of the data or out of the dictionary stop the engine's read there.
        read_hybrid_runs(std::string_view(body).substr(*at + 1), width, static_cast<uint64_t>(h.values),
                         [&](uint32_t index, uint64_t count) {
                             // A run is priced in one step however long it is: with entries of 3
                             // and 1,000 bytes, index 1 repeated 500 times names 500,000 bytes.
                             if (index < entries.size()) named = add(named, times(entries[index], count));
                         });
        return named;
    }

    // What a page of one of the encodings built on DELTA_BINARY_PACKED makes beyond its stated
    // size: the engine sizes a buffer of four bytes for each length a DELTA_LENGTH_BYTE_ARRAY or
    // DELTA_BYTE_ARRAY page states, and builds each DELTA_BYTE_ARRAY value from a prefix of the
    // one before, all before its first row. With `lengths`, those values' lengths are added to
    // it; otherwise only the runs' shapes are read (the engine divides by them unchecked).
    uint64_t named_by_deltas(const std::string& body, const PageHeader& h, const ParquetLeaf& leaf,
                             uint64_t* lengths) const {
        const std::optional<size_t> start = values_at(body, h, leaf);
        if (!start) return 0;
        std::string_view rest = std::string_view(body).substr(*start);
        uint64_t made = 0;
        // A negative length counts as 0; cast straight to unsigned it would become enormous.
        const std::function<void(int64_t)> add_length = [&](int64_t v) {
            *lengths = add(*lengths, static_cast<uint64_t>(std::max<int64_t>(v, 0)));
        };
        // DELTA_BYTE_ARRAY puts two runs at the front, the prefix lengths and then the suffix
        // lengths; the other encodings have one.
        for (int run_number = 0; run_number < (h.encoding == kDeltaByteArray ? 2 : 1); ++run_number) {
            // This read passes no callback: the shape has to be accepted before values are
            // unpacked with it.
            const DeltaRun run = read_delta_binary_packed(rest, nullptr);
            if (run.header && !delta_shape_readable(run))
                throw Error("a delta-encoded page's blocks of " + std::to_string(run.block_size) + " values in " +
                            std::to_string(run.miniblocks) + " parts are not a shape the engine reads");
            // In DELTA_BINARY_PACKED the run holds the values themselves and no lengths, so
            // nothing is added for it.
            if (h.encoding == kDeltaBinaryPacked || !run.header) return made;
            // Taken from the count the run states, before its values are read: a stated 1,000,000
            // costs 4,000,000 bytes.
            made = add(made, times(run.values, 4));
            if (made > limit_ || !run.read) return made;
            if (lengths) read_delta_binary_packed(rest, &add_length);
            // The second run starts right where the first ends.
            rest.remove_prefix(run.bytes);
        }
        // Prefix and suffix lengths add up to the full values. Prefixes 0 and 5 with suffixes 8
        // and 3 make two values of 8 bytes, 16 in all, plus 2 runs x 2 values x 4 = 16 bytes of
        // buffers: 32.
        return lengths ? add(made, *lengths) : made;
    }

    // With `exact` false, dictionary and DELTA_BYTE_ARRAY values are estimated and the shared
    // counters advance. With `exact` true, the values of BYTE_ARRAY dictionaries and
    // DELTA_BYTE_ARRAY pages are measured and the counters stay put.
    ChunkCost walk(size_t g, size_t c, bool exact) {
        const ParquetRowGroup& group = layout_.row_groups[g];
        const ParquetChunk& chunk = group.chunks[c];
        const ParquetLeaf& leaf = tree_.leaves[c];
        const ParquetSchemaElement& element = layout_.schema[leaf.element];
        if (!chunk.has_metadata) throw Error("its chunk has no metadata");
        if (chunk.in_other_file) return {};  // the engine refuses it before reading a page
        if (chunk.values < 0 || group.rows < 0) throw Error("it states a negative count of values");
        // Where the engine starts: the dictionary's offset when there is one past the magic.
        int64_t offset = chunk.data_page_offset;
        // Offsets below 4 would point into the magic that opens the file, so they count as no
        // dictionary.
        if (chunk.dictionary_page_offset && *chunk.dictionary_page_offset >= 4) offset = *chunk.dictionary_page_offset;
        if (offset < 0) throw Error("its pages start at a negative offset");

        const uint64_t width = entry_width(element.type, element.type_length);
        const uint64_t wanted = static_cast<uint64_t>(std::max(chunk.values, group.rows));
        ChunkCost cost;
        bool dictionary = false;
        uint64_t longest = 0;
        std::vector<uint32_t> entries;  // the dictionary's entry lengths, when values are measured
        // Only data pages advance `values`. Pages with no values cannot loop forever, as the
        // offset still moves past at least a header and the file's end stops the walk.
        for (uint64_t values = 0; values < wanted;) {
            cancel_.throw_if_cancelled();
            const PageHeader h = read_page_header(file_, static_cast<uint64_t>(offset));
            if (h.uncompressed < 0 || h.compressed < 0) throw Error("a page states a negative size");
            const uint64_t at = static_cast<uint64_t>(offset) + h.size;
            // The min keeps the subtraction from wrapping when the header ends beyond the file.
            if (static_cast<uint64_t>(h.compressed) > file_.size() - std::min(at, file_.size()))
                throw Error("a page runs past the end of the file");
            // The second pass visits the same pages again, and counting them twice would refuse
            // files that fit.
            if (!exact) {
                // Chunks whose offsets lead to the same pages would have them decoded once per
                // chunk. Since separate pages cannot take more bytes than the file, a larger sum
                // shows such sharing.
                walked_ = add(walked_, h.size + static_cast<uint64_t>(h.compressed));
                if (walked_ > file_.size()) throw Error("its pages and those of the chunks before take more bytes than the file holds");
                stated_ = add(stated_, static_cast<uint64_t>(h.uncompressed));
                // Checked before `body` below decodes this page, so a huge stated size is refused
                // without allocating it.
                if (stated_ > limit_)
                    throw Error("the pages up to here state more than " + std::to_string(limit_) + " bytes " + decoded_size_limit_reason());
            }
            // Stored as it is, a body is read into a buffer of its stated size.
            if (stored_as_is(chunk, h) && h.compressed != h.uncompressed)
                throw Error("a page stored uncompressed states two sizes");
            cost.stated = add(cost.stated, static_cast<uint64_t>(h.uncompressed));
            if (h.type == kDictionaryPage) {
                dictionary = true;
                if (width) {
                    longest = width;
                } else {
                    // BYTE_ARRAY entries: a length and its bytes each, as many as the header says.
                    const std::string entries_bytes = body(chunk, h, at);
                    longest = 0;
                    // A later dictionary page replaces the one before, as does `longest`.
                    entries.clear();
                    size_t p = 0;
                    for (int32_t i = 0; i < h.values; ++i) {
                        if (entries_bytes.size() - p < 4) throw Error("its dictionary holds fewer entries than it states");
                        const uint32_t length = little_endian32(entries_bytes, p);
                        if (length > entries_bytes.size() - p - 4) throw Error("a dictionary entry runs past its page");
                        longest = std::max<uint64_t>(longest, length);
                        // Kept for the measuring pass alone; the estimate needs just the longest.
                        if (exact) entries.push_back(length);
                        // Entries "ab" and "xyz" move `p` to 6 and then 13, and leave `longest` at
                        // 3.
                        p += 4 + length;
                    }
                }
            } else if (h.type == kDataPage || h.type == kDataPageV2) {
                if (!h.has_header) throw Error("a data page has no data page header");
                if (h.values < 0) throw Error("a data page states a negative count of values");
                // The sum is made in 64 bits because two large int32_t lengths would overflow.
                // `body` and `values_at` rely on this check when they convert the lengths to
                // unsigned.
                if (h.type == kDataPageV2 &&
                    (h.definition_bytes < 0 || h.repetition_bytes < 0 ||
                     static_cast<int64_t>(h.definition_bytes) + h.repetition_bytes > h.uncompressed))
                    throw Error("a page's levels take more bytes than the page");
                values += static_cast<uint64_t>(h.values);
                const auto page_values = static_cast<uint64_t>(h.values);
                // Values in encodings without a branch here, such as PLAIN, add nothing beyond the
                // page's stated size.
                if (h.encoding == kPlainDictionary || h.encoding == kRleDictionary) {
                    if (!dictionary) throw Error("its dictionary-encoded values come before any dictionary");
                    if (exact && !width) {
                        cost.named = add(cost.named, named_by_indices(body(chunk, h, at), h, leaf, entries));
                    } else {
                        // Assumes that all values name the longest entry: 20,000 values and a
                        // longest entry of 1,000,000 bytes count as 20,000,000,000.
                        cost.named = add(cost.named, times(page_values, longest));
                        // Once set by one page it stays set for the chunk. Fixed-width entries are
                        // all equally long, so measuring them would gain nothing.
                        cost.measurable = cost.measurable || !width;
                    }
                } else if (h.encoding == kDeltaByteArray && !exact) {
                    // Each value at most as long as the page: the lengths are read only when the
                    // estimate passes the limit.
                    cost.named = add(cost.named, add(named_by_deltas(body(chunk, h, at), h, leaf, nullptr),
                                                     times(page_values, static_cast<uint64_t>(h.uncompressed))));
                    cost.measurable = true;
                } else if (h.encoding == kDeltaByteArray || h.encoding == kDeltaBinaryPacked ||
                           h.encoding == kDeltaLengthByteArray) {
                    // Fresh for each page, since `named_by_deltas` adds to it and returns it
                    // within its result.
                    uint64_t lengths = 0;
                    cost.named = add(cost.named, named_by_deltas(body(chunk, h, at), h, leaf,
                                                                 h.encoding == kDeltaByteArray ? &lengths : nullptr));
                }
            } else {
                throw Error("a page of type " + std::to_string(h.type) + ", which the engine does not read");
            }
            // The next header follows the body directly.
            offset = static_cast<int64_t>(at + static_cast<uint64_t>(h.compressed));
        }
        return cost;
    }

    const PositionalFile& file_;
    const ParquetLayout& layout_;
    const ParquetTree& tree_;
    const CancelToken& cancel_;
    const uint64_t limit_;
    uint64_t walked_ = 0;  // bytes of the pages walked, across chunks
    uint64_t stated_ = 0;  // bytes the walked pages state
};

}  // namespace

// A new PageWalk per call starts the counters at zero.
void check_parquet_decoded_size(const PositionalFile& file, const ParquetLayout& layout, const ParquetTree& tree,
                                const CancelToken& cancel) {
    PageWalk(file, layout, tree, cancel).run();
}

}  // namespace varnoth::embedded
