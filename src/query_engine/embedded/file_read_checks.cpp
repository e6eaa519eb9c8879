#include "query_engine/embedded/file_read_checks.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_nesting.hpp"
#include "query_engine/embedded/file_checks.hpp"
#include "query_engine/embedded/file_patterns.hpp"
#include "query_engine/embedded/statement_gate.hpp"
#include "query_engine/engine.hpp"
#include "sql/file_reads.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace varnoth::embedded {
namespace {

namespace fs = std::filesystem;

// Directory entries a glob may look at before the query is refused as naming too much.
constexpr size_t kMaxEntriesVisited = 1000000;

bool has_glob(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

// Whether `path` is `folder` or lies under it, part by part.
bool is_under(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

Compression compression_of(const std::optional<std::string>& text) {
    const std::string value = text ? text::ascii_lower(*text) : "auto";
    if (value == "gzip") return Compression::Gzip;
    if (value == "zstd") return Compression::Zstd;
    if (value == "none" || value == "uncompressed") return Compression::None;
    return Compression::Auto;
}

// An option the checks read must be written as a literal.
const std::optional<std::string>* literal_option(const sql::FileRead& call, const char* name) {
    auto it = call.options.find(name);
    if (it == call.options.end()) return nullptr;
    if (!it->second)
        throw Error("The " + std::string(name) + " of " + call.function +
                    " must be written as a literal, so the file can be checked before it is read");
    return &it->second;
}

// A whole number given as an option (one past the range as the range's end), or nothing when it
// is not given. DuckDB casts a text to the number by rules of its own ('2e3' is 2000, where a plain
// parse stops at 2), so a text that is not plainly a whole number is refused, not guessed at.
std::optional<long long> whole_number_option(const sql::FileRead& call, const char* name) {
    const auto* option = literal_option(call, name);
    if (!option || !*option) return std::nullopt;
    std::string_view text = **option;
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    text.remove_prefix(std::min(text.size(), text.find_first_not_of(kSpace)));
    text.remove_suffix(text.size() - std::min(text.size(), text.find_last_not_of(kSpace) + 1));
    if (text.starts_with('+')) text.remove_prefix(1);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || end != text.data() + text.size() || (error != std::errc() && error != std::errc::result_out_of_range))
        throw Error("The " + std::string(name) + " of " + call.function +
                    " must be written as a whole number, so the file can be checked before it is read");
    if (error == std::errc::result_out_of_range) return text.starts_with('-') ? LLONG_MIN : LLONG_MAX;
    return value;
}

// A count of records given as an option; a negative one (sample_size = -1: every record) is all.
uint64_t record_count_option(const sql::FileRead& call, const char* name, uint64_t otherwise) {
    const std::optional<long long> value = whole_number_option(call, name);
    if (!value) return otherwise;
    return *value < 0 ? UINT64_MAX : static_cast<uint64_t>(*value);
}

// The byte a CSV reader's delimiter is counted by, read as DuckDB reads the option: "\t" written
// out is a tab, and an empty delimiter is the NUL byte. One of several bytes is counted by its
// first, which counts no fewer fields.
char csv_delimiter(std::string written) {
    for (size_t at = written.find("\\t"); at != std::string::npos; at = written.find("\\t", at + 1))
        written.replace(at, 2, "\t");
    return written.empty() ? '\0' : written.front();
}

// The CSV check counts the file's own bytes, which DuckDB reads after decoding them from the
// read's encoding. In latin-1 the ASCII bytes are the same after it, so a read there is counted
// as it is when the delimiter, quote and comment are ASCII; in utf-16 a byte of ',', '"' or a line
// break may be half of any other letter, so nothing is counted as the reader counts it.
void refuse_uncounted_encoding(const sql::FileRead& call) {
    const auto* encoding = literal_option(call, "encoding");
    if (!encoding || !*encoding) return;
    const std::string name = text::ascii_lower(**encoding);
    if (name == "utf-8") return;
    if (name == "latin-1") {
        for (const char* option : {"delim", "sep", "quote", "comment", "escape"}) {
            const auto* given = literal_option(call, option);
            if (!given || !*given) continue;
            const bool ascii = std::all_of((*given)->begin(), (*given)->end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            if (!ascii)
                throw Error("The " + std::string(option) + " of " + call.function +
                            " in latin-1 must be an ASCII character, so the file can be checked before it is read");
        }
        return;
    }
    throw Error(call.function + " in encoding " + debug_quoted(**encoding) +
                " cannot be checked before it is read: the checks count the file's bytes, which only utf-8 and "
                "latin-1 keep as the reader counts them");
}

// A name lower-cased with one .gz or .zst taken off its end, as DuckDB reads a name for its format.
std::string without_compression(std::string_view written) {
    std::string name = text::ascii_lower(written);
    if (name.ends_with(".gz")) name.resize(name.size() - 3);
    else if (name.ends_with(".zst")) name.resize(name.size() - 4);
    return name;
}

// COPY ... FROM's reader: its FORMAT, else the one its path's last extension names (a .gz or .zst
// taken off), else CSV's, as DuckDB picks it.
std::string copy_reader(const sql::FileRead& call, const std::string& path) {
    std::string format;
    if (const auto* given = literal_option(call, "format"); given && *given) {
        format = text::ascii_lower(**given);
    } else {
        const std::string name = without_compression(path);
        const size_t dot = name.rfind('.');
        if (dot != std::string::npos) format = name.substr(dot + 1);
    }
    if (format == "parquet") return "read_parquet";
    if (format == "json" || format == "ndjson" || format == "jsonl") return "read_json";
    return "read_csv";
}

// How `call` reads its files, or nothing when it reads none the checks cover.
std::optional<FileRead> read_of(const sql::FileRead& call, const std::string& path) {
    if (call.function.empty()) {
        const std::optional<FileFormat> format = replacement_scan_format(path);
        if (!format) return std::nullopt;
        if (*format == FileFormat::Json) return FileRead{FileFormat::Json, 0};  // read_json_auto's defaults
        return FileRead{*format};
    }
    if (call.function == "copy") {
        sql::FileRead as_reader = call;
        as_reader.function = copy_reader(call, path);
        as_reader.options.erase("format");
        return read_of(as_reader, path);
    }
    const std::string& f = call.function;
    FileRead read;
    if (f == "read_text" || f == "read_blob") return std::nullopt;  // the bytes as they are
    if (f.starts_with("parquet_") || f == "read_parquet") return FileRead{FileFormat::Parquet};
    const auto compression = literal_option(call, "compression");
    read.compression = compression_of(compression ? *compression : std::nullopt);
    if (f == "read_csv" || f == "read_csv_auto" || f == "sniff_csv") {
        read.format = FileFormat::Csv;
        refuse_uncounted_encoding(call);
        for (const char* name : {"delim", "sep"})
            if (const auto* delimiter = literal_option(call, name); delimiter && *delimiter)
                read.delimiter = csv_delimiter(**delimiter);
        if (const auto* quote = literal_option(call, "quote"); quote && **quote != "\"")
            read.double_quoted = false;
        if (const auto* comment = literal_option(call, "comment"); comment && *comment && !(*comment)->empty())
            read.comment = (*comment)->front();
        read.skipped_records = record_count_option(call, "skip", 0);
        read.sampled_records = record_count_option(call, "sample_size", 0);
        uint64_t line = 0;
        for (const char* name : {"max_line_size", "maximum_line_size"})
            line = std::max(line, record_count_option(call, name, 0));
        read.buffer_bytes = record_count_option(call, "buffer_size", 0);
        if (!read.buffer_bytes && line) read.buffer_bytes = line > UINT64_MAX / 16 ? UINT64_MAX : 16 * line;
        return read;
    }
    read.format = FileFormat::Json;
    read.record_bytes = record_count_option(call, "maximum_object_size", 0);
    if (const std::optional<long long> maps = whole_number_option(call, "map_inference_threshold"))
        read.infers_maps = *maps >= 0 && *maps <= static_cast<long long>(kMaxTextColumns);
    if (f.find("objects") != std::string::npos) {
        read.typed_depth = 1;  // each value as JSON text: nothing is typed or detected
        read.detects_keys = false;
        return read;
    }
    // read_json's own default, a negative depth and one past the int range all type every level.
    const std::optional<long long> depth = whole_number_option(call, "maximum_depth");
    read.typed_depth = depth && *depth > 0 && *depth <= INT_MAX ? static_cast<int>(*depth) : 0;
    return read;
}

// The extension DuckDB's reader of `format` looks for beneath a folder it is given, or nothing for
// a read that takes no folder.
std::string_view folder_extension(FileFormat format) {
    switch (format) {
        case FileFormat::Csv: return "csv";
        case FileFormat::Json: return "json";
        case FileFormat::Parquet: return "parquet";
        default: return {};
    }
}

// The files a written path names inside `roots`: itself, or what its glob matches there. A path
// without a glob that names no file is, to DuckDB's readers, a folder: they read every file
// beneath it whose name ends with their extension (`folder_extension`), as "path/**/*.ext".
class Naming {
public:
    Naming(const std::vector<fs::path>& roots, const CancelToken& cancel) : roots_(roots), cancel_(cancel) {}

    std::vector<fs::path> files(const std::string& written, std::string_view folder_extension) {
        std::vector<fs::path> found = named(written);
        if (!found.empty() || has_glob(written) || folder_extension.empty()) return found;
        std::string folder = written;
        while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
        if (!folder.ends_with('/')) folder += '/';
        return named(folder + "**/*." + std::string(folder_extension));
    }

private:
    std::vector<fs::path> named(std::string written) {
        if (written.starts_with("file://")) written.erase(0, 7);
        if (written == "~" || written.starts_with("~/")) {
            const char* home = std::getenv("HOME");
            if (!home) return {};
            written = home + written.substr(1);
        }
        // The path is read as written: DuckDB lets a path in by its lexical form, but the system
        // resolves it, so "folder/link/../x" reads beside the link's target.
        const fs::path path(written);
        if (!path.is_absolute()) return {};  // the session refuses relative paths
        std::vector<fs::path> found;
        // A file whose very name holds * ? or [ is read as that file. One that is no regular file
        // (a pipe, a device) is named too, for its check to refuse: DuckDB would open it.
        std::error_code ec;
        if (inside_a_root(path) && fs::exists(path, ec) && !fs::is_directory(path, ec)) add(path, found);
        if (!has_glob(written)) return found;
        std::vector<std::string> parts;
        for (const fs::path& part : path.relative_path()) parts.push_back(part.string());
        expand(path.root_path(), parts, found);
        return found;
    }

    bool inside_a_root(const fs::path& path) const {
        const fs::path lexical = path.lexically_normal();
        for (const fs::path& root : roots_)
            if (is_under(lexical, root)) return true;
        return false;
    }
    // A folder worth listing: inside a root, or on the way to one.
    bool may_lead_to_a_root(const fs::path& folder) const {
        const fs::path lexical = folder.lexically_normal();
        for (const fs::path& root : roots_)
            if (is_under(lexical, root) || is_under(root, lexical)) return true;
        return false;
    }

    // DuckDB's globs: * ? [..] within a part (file_patterns.hpp), ** for any number of folders, and
    // as the last part every file beneath.
    void expand(const fs::path& start, const std::vector<std::string>& parts, std::vector<fs::path>& found) {
        std::vector<std::pair<fs::path, size_t>> todo{{start, 0}};
        std::set<std::pair<std::string, size_t>> seen;
        while (!todo.empty()) {
            auto [at, i] = todo.back();
            todo.pop_back();
            if (!seen.insert({at.string(), i}).second) continue;
            std::error_code ec;
            if (i == parts.size()) {
                if (inside_a_root(at) && fs::is_regular_file(at, ec)) add(at, found);
                continue;
            }
            if (!may_lead_to_a_root(at) || !fs::is_directory(at, ec)) continue;
            const std::string& part = parts[i];
            if (!has_glob(part)) {
                todo.emplace_back(at / part, i + 1);
                continue;
            }
            if (part == "**") todo.emplace_back(at, i + 1);
            for (fs::directory_iterator it(at, ec), end; !ec && it != end; it.increment(ec)) {
                if (++visited_ > kMaxEntriesVisited)
                    throw Error("The query's file pattern names more than " + std::to_string(kMaxEntriesVisited) +
                                " folder entries to check");
                if (visited_ % 4096 == 0) cancel_.throw_if_cancelled();
                const std::string name = it->path().filename().string();
                if (part == "**") {
                    std::error_code type_ec;
                    if (it->is_directory(type_ec)) todo.emplace_back(it->path(), i);
                    if (i + 1 == parts.size()) todo.emplace_back(it->path(), i + 1);
                } else if (matches_file_pattern(name, part)) {
                    todo.emplace_back(it->path(), i + 1);
                }
            }
        }
    }

    void add(const fs::path& file, std::vector<fs::path>& found) {
        if (found.size() >= kMaxFilesNamed)
            throw Error("The query's file pattern names more than " + std::to_string(kMaxFilesNamed) + " files");
        found.push_back(file);
    }

    const std::vector<fs::path>& roots_;
    const CancelToken& cancel_;
    size_t visited_ = 0;
};

// The roots as their real paths, for comparing with a file's.
std::vector<fs::path> real_paths(const std::vector<fs::path>& roots) {
    std::vector<fs::path> real;
    for (const fs::path& root : roots) {
        std::error_code ec;
        const fs::path resolved = fs::canonical(root, ec);
        real.push_back(ec ? root : resolved);
    }
    return real;
}

// Refuses a file inside a root by its path that resolves outside every root (`real_roots`).
void refuse_links_out(const fs::path& file, const std::vector<fs::path>& real_roots) {
    std::error_code ec;
    const fs::path real = fs::canonical(file, ec);
    if (ec) return;  // the reader reports a file it cannot open
    for (const fs::path& root : real_roots)
        if (is_under(real, root)) return;
    throw Error("Permission Error: " + debug_quoted(file.string()) + " resolves to " + debug_quoted(real.string()) +
                ", outside the folder");
}

// The checks of every file the reads name.
void check_named_reads(const std::vector<sql::FileRead>& calls, const std::vector<fs::path>& roots,
                       const CancelToken& cancel) {
    if (calls.empty()) return;
    Naming naming(roots, cancel);
    const std::vector<fs::path> real_roots = real_paths(roots);
    // A file is checked once for each way it is read: read_json('x') types every level where
    // read_json('x', maximum_depth = 64) does not, and passing the one says nothing of the other.
    // What a check found is kept for every call that reads the file so.
    std::map<std::pair<std::string, FileRead>, size_t> checked;
    for (const sql::FileRead& call : calls) {
        if (!call.not_literal.empty())
            throw Error((call.function.empty() ? std::string("A table read by its name") : call.function) + " is given " +
                        call.not_literal +
                        " where its path goes: write the path as a text literal, so the file can be checked "
                        "before it is read");
        // With no map inferred, the keys of the places of every file the call reads become
        // columns of one merged structure: two files of 15,000 keys each made 30,000 columns.
        size_t merged_keys = 0;
        bool merges_keys = false;
        std::set<std::pair<std::string, FileRead>> counted;
        for (const std::string& written : call.paths) {
            // A read no reader's check covers takes the bytes as they are; a file holding Parquet's
            // magic still gets the footer check.
            const FileRead read = read_of(call, written).value_or(FileRead{FileFormat::Bytes});
            merges_keys = read.format == FileFormat::Json && !read.infers_maps && read.detects_keys;
            for (const fs::path& file : naming.files(written, folder_extension(read.format))) {
                std::pair<std::string, FileRead> way{file.string(), read};
                if (!counted.insert(way).second) continue;
                auto known = checked.find(way);
                if (known == checked.end()) {
                    try {
                        // DuckDB lets a path in by its text and then follows links, which the mount
                        // follows only to files inside the folder.
                        refuse_links_out(file, real_roots);
                        known = checked.emplace(way, check_file(file, read, cancel)).first;
                    } catch (const QueryCancelled&) {
                        throw;
                    } catch (const Error& e) {
                        throw Error("Refused to read " + debug_quoted(file.string()) + ": " + e.what());
                    }
                }
                merged_keys += known->second;
            }
        }
        if (merges_keys && merged_keys > kMaxTextColumns)
            throw Error("Refused to read the files " + call.function + " names: their JSON objects hold more than " +
                        std::to_string(kMaxTextColumns) + " distinct keys in one place between them, each of which " +
                        "would be a column with this map_inference_threshold");
    }
}

// What a refused function is refused for.
struct Refused {
    std::string_view name;
    std::string_view reason;
};

constexpr std::string_view kGrowsWithNesting =
    "what it makes of a JSON value grows with the value's nesting (its stack, or in memory the square of it), and a "
    "deeply nested value would end the app";
constexpr std::string_view kParsesByRecursing =
    "it parses SQL text by recursing once a level of its nesting, and a deeply nested text would end the app";

constexpr Refused kRefused[] = {
    {"json_structure", kGrowsWithNesting},   {"json_group_structure", kGrowsWithNesting},
    {"json_contains", kGrowsWithNesting},    {"json_tree", kGrowsWithNesting},
    {"json_merge_patch", kGrowsWithNesting}, {"json_pretty", kGrowsWithNesting},
    {"json_deserialize_sql", kGrowsWithNesting}, {"check_peg_parser", kParsesByRecursing},
    {"sql_auto_complete", kParsesByRecursing},
    {"enable_logging", "it changes the session's logging, which can write log files into the folder"},
};

const std::vector<std::string_view>& structured_functions() {
    static const std::vector<std::string_view> names = {"from_json", "from_json_strict", "json_transform",
                                                        "json_transform_strict"};
    return names;
}

const std::vector<std::string_view>& watched_functions() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const Refused& refused : kRefused) all.push_back(refused.name);
        all.insert(all.end(), structured_functions().begin(), structured_functions().end());
        return all;
    }();
    return names;
}

void refuse_unsafe_calls(const std::vector<sql::CallArguments>& calls) {
    for (const sql::CallArguments& call : calls) {
        for (const Refused& refused : kRefused)
            if (call.name == refused.name) throw Error(call.name + " is not run here: " + std::string(refused.reason));
        // The structure becomes a type by recursing once a level, in time with the square of it.
        if (call.arguments.size() < 2) continue;
        const std::optional<std::string>& structure = call.arguments[1];
        if (!structure)
            throw Error("The structure of " + call.name +
                        " must be written as a text literal, so its nesting can be checked before it runs");
        if (JsonNesting(kMaxJsonStructureNesting).past_limit_in(*structure) != std::string_view::npos)
            throw Error("The structure of " + call.name + " nests deeper than " +
                        std::to_string(kMaxJsonStructureNesting) + " levels of arrays and objects");
    }
}

// A query writes nothing, but DuckDB's CSV reader told to store the rows it rejects makes
// temporary tables of them (reject_errors and reject_scans, or the names it is given), which hide
// the folder's tables of the same names from every later query on the connection.
void refuse_stored_rejects(const std::vector<sql::FileRead>& calls) {
    for (const sql::FileRead& call : calls) {
        for (const char* option : {"store_rejects", "rejects_table", "rejects_scan"}) {
            const auto it = call.options.find(option);
            if (it == call.options.end()) continue;
            const bool off = std::string_view(option) == "store_rejects" && it->second &&
                             text::ascii_lower(*it->second) == "false";
            if (!off)
                throw Error("Permission Error: " + (call.function.empty() ? std::string("a read") : call.function) +
                            " given " + option +
                            " stores the rows it rejects in a table, and a query here writes nothing");
        }
    }
}

}  // namespace

std::optional<FileFormat> replacement_scan_format(std::string_view written) {
    const std::string name = without_compression(written);
    const auto names = [&](std::initializer_list<std::string_view> extensions) {
        for (std::string_view extension : extensions) {
            const std::string suffix = "." + std::string(extension);
            if (name.ends_with(suffix) || name.find(suffix + "?") != std::string::npos) return true;
        }
        return false;
    };
    if (names({"csv", "tsv"})) return FileFormat::Csv;
    if (names({"parquet"})) return FileFormat::Parquet;
    if (names({"json", "jsonl", "ndjson"})) return FileFormat::Json;
    return std::nullopt;
}

bool checked_function(std::string_view name) {
    const auto& watched = watched_functions();
    return sql::named_by_file_reads(name) || std::find(watched.begin(), watched.end(), name) != watched.end();
}

void check_query_sql(std::string_view sql, const std::vector<fs::path>& roots, const CancelToken& cancel) {
    const sql::ParsedSql trees = caller_statement_trees(sql);
    if (!trees.ast) return;  // no statement: nothing runs
    refuse_unsafe_calls(sql::function_calls_in_trees(trees, watched_functions()));
    const std::vector<sql::FileRead> reads = sql::file_reads_in_trees(trees);
    refuse_stored_rejects(reads);
    check_named_reads(reads, roots, cancel);
}

void check_script_sql(std::string_view sql, const std::vector<fs::path>& roots, const CancelToken& cancel) {
    refuse_unsafe_calls(sql::function_calls(sql, watched_functions()));
    check_named_reads(sql::name_file_reads(sql), roots, cancel);
}

}  // namespace varnoth::embedded
