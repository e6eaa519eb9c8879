/*
 * Turns the supported files of one folder into tables of an embedded DuckDB session and keeps them
 * in step with the disk. load_file resolves a file to its real path and picks the route by
 * extension; text files, Parquet files and workbook copies go through register_watched, which
 * stamps them, makes the view and enters them in watched_. Before a query, refresh_before_query
 * compares the stamps and sends changed files through register_watched again, or through
 * refuse_watched when that fails. watched_mutex_ guards the list only and is not held while a view
 * is made.
 */
#include "query_engine/embedded/local_file_engine.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "query_engine/embedded/avro_table.hpp"
#include "query_engine/embedded/file_checks.hpp"
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/spreadsheet.hpp"
#include "query_engine/kinds.hpp"

#include <cstdio>
#include <system_error>

namespace varnoth {
namespace {

namespace fs = std::filesystem;

// Falls back step by step: the path as given when it cannot be made absolute, the absolute one
// when resolving links fails. Links are resolved here because inside_the_folder compares canonical
// paths with this one.
fs::path resolve_folder(const fs::path& folder) {
    std::error_code ec;
    fs::path absolute = fs::absolute(folder, ec);
    if (ec) return folder;
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute : canonical;
}

embedded::SandboxAccess folder_access(const fs::path& folder) {
    embedded::SandboxAccess access;
    access.directories.push_back(folder);
    return access;
}

// Flushed at each line, so progress shows at once even when standard output is a pipe.
void print_line(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Compares whole components, not characters: /data/ab is not inside /data/a, since "ab" differs
// from "a". The folder itself counts as inside. Neither path is resolved here.
bool is_inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p)
        if (p == path.end() || *p != *f) return false;
    return true;
}

}  // namespace

std::string quoted_path(const fs::path& path) { return debug_quoted(path.string()); }

LocalFileEngine::LocalFileEngine(fs::path folder) : LocalFileEngine(ResolvedFolder{resolve_folder(folder)}) {}

// The base class is built first, so the path arrives already resolved: folder_access copies it for
// the session, and only then is it moved into folder_.
LocalFileEngine::LocalFileEngine(ResolvedFolder folder)
    : SessionEngine(std::make_unique<embedded::EmbeddedSession>(folder_access(folder.path))),
      folder_(std::move(folder.path)) {}

std::vector<std::string> LocalFileEngine::discover_and_load_files() {
    print_line("🦆 DuckDB: loading the files of " + quoted_path(folder_));
    std::error_code ec;
    fs::directory_iterator it(folder_, ec);
    if (ec) throw Error("Failed to read directory " + quoted_path(folder_) + ": " + ec.message());
    std::vector<std::string> tables;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw Error(ec.message());
        const fs::path path = it->path();
        // A separate code, so that an entry whose type cannot be read is skipped without ending
        // the listing.
        std::error_code type_ec;
        if (!fs::is_regular_file(path, type_ec)) continue;  // follows links; sub-folders are not entered
        try {
            std::string table = load_file(path);
            print_line("🦆 DuckDB: registered table " + table);
            tables.push_back(std::move(table));
        } catch (const std::exception& e) {
            print_line("⚠️ Failed to load file " + quoted_path(path) + ": " + e.what());
        }
    }
    // A failed increment makes the iterator the end one, which stops the loop as if the listing
    // were complete; this check tells the two apart.
    if (ec) throw Error(ec.message());
    return tables;
}

std::string LocalFileEngine::load_file(const fs::path& file) {
    // Named after the entry in the folder, not a link's target: sales.2024.CSV gives table
    // sales.2024 and extension csv.
    const std::string table = file.stem().string();
    std::string extension = file.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    extension = text::ascii_lower(extension);

    const fs::path real = inside_the_folder(file);

    if (extension == "csv") {
        register_watched({table, real, embedded::TextFileKind{false, ',', false}, {}}, false);
    } else if (extension == "tsv") {
        register_watched({table, real, embedded::TextFileKind{false, '\t', false}, {}}, false);
    } else if (extension == "json" || extension == "jsonl") {
        register_watched({table, real, embedded::TextFileKind{true, ',', extension == "jsonl"}, {}}, false);
    } else if (extension == "parquet") {
        register_watched({table, real, std::nullopt, {}}, false);
    } else if (extension == "avro") {
        // Not entered in watched_, so refresh_before_query does not look at this file again.
        embedded::load_avro_table(session(), real, table);
    } else if (embedded::is_spreadsheet_extension(extension)) {
        // The watched path is that of the copy, so the stamps compared later are the copy's.
        const fs::path copy = embedded::spreadsheet_to_csv(real, extension, session().temp());
        register_watched({table, copy, embedded::TextFileKind{false, ',', false}, {}}, false);
    } else {
        throw Error("Unsupported file type for DuckDB: " + extension);
    }
    return table;
}

// A failure throws before remember is reached: a first load then leaves no entry, and a refresh
// leaves the old one for refuse_watched to overwrite.
void LocalFileEngine::register_watched(WatchedFile file, bool replace) const {
    // Stamped before it is read: a change made while it is read shows at the next query.
    file.stamp = embedded::file_stamp(file.path);
    // An entry copied from watched_ may carry an earlier refusal, which a successful registration
    // must clear.
    file.refusal.reset();
    if (file.text) {
        embedded::register_text_file_view(session(), file.table, file.path, *file.text, replace);
    } else {
        embedded::check_file(file.path, {embedded::FileFormat::Parquet});
        embedded::register_file_view(session(), file.table, embedded::parquet_reader(file.path), replace);
    }
    remember(std::move(file));
}

// The stamp comes from the caller, taken before the failed attempt: a change made during that
// attempt differs from it and so gets another try.
void LocalFileEngine::refuse_watched(WatchedFile file, std::optional<embedded::FileStamp> stamp,
                                     const std::string& reason) const {
    embedded::register_refused_view(session(), file.table, reason);
    log::warn("query_engine", reason);
    // Tried again only once the file changes again.
    file.stamp = stamp;
    file.refusal = reason;
    remember(std::move(file));
}

// An entry is known by table and path together, so registering a file again overwrites its entry
// instead of adding a second.
void LocalFileEngine::remember(WatchedFile file) const {
    std::lock_guard lock(watched_mutex_);
    for (WatchedFile& known : watched_)
        if (known.table == file.table && known.path == file.path) return void(known = std::move(file));
    watched_.push_back(std::move(file));
}

std::vector<LocalFileEngine::FileTable> LocalFileEngine::file_tables() const {
    std::lock_guard lock(watched_mutex_);
    std::vector<FileTable> tables;
    for (const WatchedFile& file : watched_) tables.push_back({file.table, file.path, file.stamp, file.refusal});
    return tables;
}

// Links are followed, but only to files inside the folder.
fs::path LocalFileEngine::inside_the_folder(const fs::path& file) const {
    std::error_code ec;
    // Unlike weakly_canonical, this fails when the path does not exist, so a dangling link ends in
    // the error below.
    const fs::path real = fs::canonical(file, ec);
    if (ec) throw Error("Cannot resolve " + quoted_path(file) + ": " + ec.message());
    if (!is_inside(real, folder_))
        throw Error("Permission Error: " + quoted_path(file) + " resolves to " + quoted_path(real) +
                    ", outside the folder");
    return real;
}

void LocalFileEngine::refresh_before_query() const {
    std::vector<WatchedFile> changed;
    {
        // Changed entries are copied out and the lock released, because registering or refusing
        // ends in remember, which takes the same non-recursive mutex.
        std::lock_guard lock(watched_mutex_);
        for (const WatchedFile& file : watched_)
            if (embedded::file_stamp(file.path) != file.stamp) changed.push_back(file);
    }
    for (WatchedFile& file : changed) {
        // A file that is gone keeps its view: the query then reports the reader's own error.
        const auto stamp = embedded::file_stamp(file.path);
        if (!stamp) continue;
        // inside_the_folder is called only for its throw. register_watched gets a copy of the
        // entry, so it is still intact for refuse_watched.
        try {
            // A file may have been replaced by a link since (a workbook's copy is the engine's own).
            if (is_inside(file.path, folder_)) inside_the_folder(file.path);
            register_watched(file, true);
        } catch (const Error& e) {
            // Its table alone is refused: one bad file does not stop the folder's other tables.
            refuse_watched(file, stamp,
                           "The file " + quoted_path(file.path) + " of table " + file.table +
                               " changed since it was loaded and cannot be read again: " + e.what());
        }
    }
}

std::vector<fs::path> LocalFileEngine::readable_folders() const { return {folder_, session().temp().path()}; }

std::string_view LocalFileEngine::engine_kind() const { return kinds::kLocalFiles; }

}  // namespace varnoth
