// Avro object-container files as in-memory tables: the writer schema (read from the file header,
// logical types included) gives the columns, and every record is appended at registration.
// Records, arrays, maps and unions of several types become VARCHAR columns holding JSON text.
// Avro C reads the null, deflate, lzma and snappy codecs; a zstd file fails with an error that
// says so.
#pragma once
#include "query_engine/embedded/embedded_session.hpp"

#include <filesystem>
#include <string_view>

namespace varnoth::embedded {

// Creates table `table_name` (read as a table reference) from the Avro file; throws Error.
void load_avro_table(const EmbeddedSession& session, const std::filesystem::path& path, std::string_view table_name);

}  // namespace varnoth::embedded
