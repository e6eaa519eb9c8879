// The engine over one folder of local files: each supported file directly inside the folder is a
// table named by its stem (csv, tsv, json, jsonl, parquet, avro; xlsx, xlsm, ods and xls through
// a CSV copy of their first sheet in the engine's private directory).
//
// Files are read where they are, each query reading them afresh; Avro files are loaded into an
// in-memory table at registration. The layout of CSV, TSV and JSON files (dialect, columns and
// types) is detected once, at registration; a query first checks that none of those files or the
// Parquet files changed since (size, times, inode), checks a changed one again (check_file) and
// registers it again, so it reads the new data. A changed file that cannot be read again leaves
// its table refusing every query of it with the reason, until the file changes again; the other
// tables answer as before. The session may read only the folder and its own private directory,
// and a file that resolves (through a symbolic link) to somewhere else is refused.
#pragma once
#include "query_engine/embedded/file_tables.hpp"
#include "query_engine/embedded/session_engine.hpp"

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class LocalFileEngine final : public SessionEngine {
public:
    // Opens an empty session over `folder`; no file is read until discover_and_load_files.
    explicit LocalFileEngine(std::filesystem::path folder);

    // Registers every supported file directly in the folder, in listing order, and returns the
    // table names (stems as found). A file that cannot be loaded is reported on standard output
    // and skipped; only a folder that cannot be listed fails the call.
    std::vector<std::string> discover_and_load_files();

    // Registers one file and returns its table name, or throws Error.
    std::string load_file(const std::filesystem::path& file);

    std::string_view engine_kind() const override;

    const std::filesystem::path& folder() const { return folder_; }

    // Checks and registers every file changed since registration again; a changed file that
    // cannot be read any more refuses its own table (see above). Run before each query, and by a
    // run over the folder.
    void refresh_before_query() const override;

    // A table read from its file at each query, as last registered.
    struct FileTable {
        std::string table;
        std::filesystem::path path;
        std::optional<embedded::FileStamp> stamp;  // of the file as it was registered or refused
        std::optional<std::string> refusal;        // why the table refuses its queries, if it does
    };
    std::vector<FileTable> file_tables() const;

private:
    struct ResolvedFolder {
        std::filesystem::path path;
    };
    explicit LocalFileEngine(ResolvedFolder folder);

    // A file read where it is, registered again when it changes.
    struct WatchedFile {
        std::string table;
        std::filesystem::path path;
        std::optional<embedded::TextFileKind> text;  // nothing for Parquet
        std::optional<embedded::FileStamp> stamp;    // as it was when it was registered or refused
        std::optional<std::string> refusal;
    };

    // The real path of `file`; throws Error when it resolves outside the folder.
    std::filesystem::path inside_the_folder(const std::filesystem::path& file) const;
    void register_watched(WatchedFile file, bool replace) const;
    void refuse_watched(WatchedFile file, std::optional<embedded::FileStamp> stamp, const std::string& reason) const;
    void remember(WatchedFile file) const;
    std::vector<std::filesystem::path> readable_folders() const override;

    std::filesystem::path folder_;  // absolute and, when it exists, canonical
    mutable std::mutex watched_mutex_;
    mutable std::vector<WatchedFile> watched_;
};

// A path as the progress lines show it: in double quotes with backslash escapes.
std::string quoted_path(const std::filesystem::path& path);

}  // namespace varnoth
