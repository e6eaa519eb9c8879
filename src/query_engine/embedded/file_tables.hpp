// Registering files as tables of an embedded session: table references from names, the reader
// call for each file format, and the view that binds them (its schema is inferred right away,
// so a file the reader cannot read is refused at registration, not at the first query).
#pragma once
#include "query_engine/embedded/embedded_session.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::embedded {

// A table name read as an SQL identifier path: folded to lower case, dots separating catalog,
// schema and table. Throws InvalidInput for an empty part.
std::vector<std::string> table_name_parts(std::string_view name);
// The parts quoted as one reference ("east"."sales"); a one-part name lands in schema public.
std::string table_reference(std::string_view name);

// A file path as the reader's path literal: quoted, with the glob characters * ? [ escaped so the
// reader opens exactly this file.
std::string path_literal(const std::filesystem::path& path);

// Reader calls for one file.
std::string csv_reader(const std::filesystem::path& path, char delimiter);
std::string json_reader(const std::filesystem::path& path, bool newline_delimited);
std::string parquet_reader(const std::filesystem::path& path);

// CREATE VIEW <name> AS SELECT * FROM <reader>, which binds the reader once; on failure no view is
// made and Error carries DuckDB's text (a name already taken keeps the earlier table). With
// `replace`, an existing view of that name is replaced instead.
void register_file_view(const EmbeddedSession& session, std::string_view name, const std::string& reader,
                        bool replace = false);

// Replaces the view `name` by one with the same columns that reads nothing and fails every query
// reading its rows with `reason` (a query that reads none, such as LIMIT 0, still answers): the
// table stays listed with its columns, and only the queries of it are refused.
void register_refused_view(const EmbeddedSession& session, std::string_view name, const std::string& reason);

// A text file whose layout the reader has to detect: CSV or TSV by delimiter, or JSON.
struct TextFileKind {
    bool json = false;
    char delimiter = ',';            // CSV and TSV
    bool newline_delimited = false;  // JSON
};

// Registers a text file as a view whose reader carries what detection learned at registration
// (the CSV dialect, column names and types), so binding a query reads nothing of the file. The
// file is checked first (check_file: JSON nesting and key paths, CSV columns) and the detecting
// reader is bound once. Where
// the layout cannot be pinned (JSON with dates or times, whose formats the reader guesses on
// each read, or a layout the pinned reader reads differently) the view keeps the detecting reader.
void register_text_file_view(const EmbeddedSession& session, std::string_view name, const std::filesystem::path& path,
                             TextFileKind kind, bool replace = false);

// What tells that a file was changed since it was last looked at.
struct FileStamp {
    uintmax_t size = 0;
    int64_t modified_ns = 0;
    int64_t changed_ns = 0;
    uintmax_t inode = 0;
    bool regular = true;  // false for a folder, a pipe, a device or a socket
    bool operator==(const FileStamp&) const = default;
};
// Nothing when the file cannot be looked at.
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

}  // namespace varnoth::embedded
