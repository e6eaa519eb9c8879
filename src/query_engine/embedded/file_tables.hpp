// Registering files as tables of an embedded session: table references from names, the reader
// call for each file format, and the view that binds them (its schema is inferred right away,
// so a file the reader cannot read is refused at registration, not at the first query).
#pragma once
#include "query_engine/embedded/embedded_session.hpp"

#include <filesystem>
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

// CREATE VIEW <name> AS SELECT * FROM <reader>, then binds it once; on failure the view is
// dropped again and Error carries DuckDB's text (a name already taken keeps the earlier table).
void register_file_view(const EmbeddedSession& session, std::string_view name, const std::string& reader);

}  // namespace varnoth::embedded
