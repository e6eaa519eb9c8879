#include "query_engine/embedded/file_tables.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "query_engine/embedded/file_checks.hpp"
#include "sql/quoting.hpp"
#include "sql/text_case.hpp"

#include <nlohmann/json.hpp>

#include <sys/stat.h>

#include <cctype>
#include <fstream>
#include <vector>

namespace varnoth::embedded {

using sql::Dialect;

namespace {

// Structure detection recurses once a level of nesting while it types what it reads: values
// deeper than this are typed JSON instead. Even so it walks every level of what it reads, and it
// samples from anywhere in the file, so check_file first reads the whole file for its nesting.
const std::string kJsonDepthOption = ", maximum_depth = " + std::to_string(kMountedJsonDepth);

std::string literal(std::string_view text) { return sql::quote_string_literal(Dialect::DuckDb, std::string(text)); }

std::string text_of(const Json& cell) { return cell.is_string() ? cell.get<std::string>() : std::string(); }

// The sniffer shows an option it did not find as "(empty)".
std::string sniffed_option(const Json& cell) {
    std::string text = text_of(cell);
    return text == "(empty)" ? std::string() : text;
}

// columns = {'name': 'TYPE', ...}
std::string columns_option(const std::vector<std::pair<std::string, std::string>>& columns) {
    std::string out = "columns = {";
    for (size_t i = 0; i < columns.size(); ++i)
        out += (i ? ", " : "") + literal(columns[i].first) + ": " + literal(columns[i].second);
    return out + "}";
}

// The CSV reader with the dialect, header, columns and date formats the sniffer finds now, and
// detection off. Nothing when the sniffer fails (the detecting reader then reports why).
std::optional<std::string> pinned_csv_reader(const EmbeddedSession& session, const std::filesystem::path& path,
                                             char delimiter) {
    QueryResult sniffed;
    try {
        sniffed = session.execute_query(
            "SELECT Delimiter, Quote, Escape, NewLineDelimiter, Comment, SkipRows, HasHeader, DateFormat, "
            "TimestampFormat, list_transform(Columns, c -> c.name), list_transform(Columns, c -> c.type) "
            "FROM sniff_csv(" + path_literal(path) + ", header = true, delim = " + literal(std::string(1, delimiter)) +
            ", quote = '\"', compression = 'none')");
    } catch (const Error&) {
        return std::nullopt;
    }
    if (sniffed.rows.size() != 1) return std::nullopt;
    const Row& r = sniffed.rows[0];
    const Json names = parse_json_or_discarded(text_of(r[9]));
    const Json types = parse_json_or_discarded(text_of(r[10]));
    if (!names.is_array() || !types.is_array() || names.size() != types.size() || names.empty() ||
        !r[5].is_number_unsigned() || !r[6].is_boolean())
        return std::nullopt;
    std::vector<std::pair<std::string, std::string>> columns;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!names[i].is_string() || !types[i].is_string()) return std::nullopt;
        columns.emplace_back(names[i].get<std::string>(), types[i].get<std::string>());
    }
    std::string reader = "read_csv(" + path_literal(path) + ", auto_detect = false, header = " +
                         (r[6].get<bool>() ? "true" : "false") + ", delim = " + literal(text_of(r[0])) +
                         ", quote = " + literal(sniffed_option(r[1])) + ", escape = " + literal(sniffed_option(r[2])) +
                         ", new_line = " + literal(text_of(r[3])) + ", skip = " + std::to_string(r[5].get<uint64_t>()) + ", compression = 'none', " +
                         columns_option(columns);
    if (!sniffed_option(r[4]).empty()) reader += ", comment = " + literal(sniffed_option(r[4]));
    if (!sniffed_option(r[7]).empty()) reader += ", dateformat = " + literal(sniffed_option(r[7]));
    if (!sniffed_option(r[8]).empty()) reader += ", timestampformat = " + literal(sniffed_option(r[8]));
    return reader + ")";
}

// The columns of a registered table as DuckDB bound them when the view was made: name and type
// text. The catalog keeps them; binding the view again (DESCRIBE) would detect the file again, and
// takes time with the square of the columns.
std::vector<std::pair<std::string, std::string>> view_columns(const EmbeddedSession& session, std::string_view name) {
    std::vector<std::string> parts = table_name_parts(name);
    if (parts.size() == 1) parts.insert(parts.begin(), "public");
    if (parts.size() != 2) throw Error("Invalid table name \"" + std::string(name) + "\"");
    std::vector<std::pair<std::string, std::string>> columns;
    const QueryResult listed = session.execute_query(
        "SELECT column_name, data_type FROM duckdb_columns() WHERE database_name = 'memory' AND schema_name = " +
        literal(parts[0]) + " AND table_name = " + literal(parts[1]) + " ORDER BY column_index");
    for (const Row& row : listed.rows) columns.emplace_back(text_of(row[0]), text_of(row[1]));
    return columns;
}

// Dates and times in JSON are parsed with formats the reader guesses as it reads; those views
// keep detecting.
bool has_date_or_time(const std::vector<std::pair<std::string, std::string>>& columns) {
    for (const auto& column : columns)
        if (column.second.find("DATE") != std::string::npos || column.second.find("TIME") != std::string::npos)
            return true;
    return false;
}

// Whether the file's text opens with '[': with records detected in it, the reader took it for an
// array of records.
bool opens_an_array(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    char c;
    while (in.get(c))
        if (!std::isspace(static_cast<unsigned char>(c))) return c == '[';
    return false;
}

void register_json_view(const EmbeddedSession& session, std::string_view name, const std::filesystem::path& path,
                        bool newline_delimited, bool replace) {
    check_file(path, FileRead{FileFormat::Json, kMountedJsonDepth, 0, Compression::None});
    const std::string detecting = json_reader(path, newline_delimited);
    register_file_view(session, name, detecting, replace);  // reads the sample, as registration should
    const std::string reference = table_reference(name);
    const auto columns = view_columns(session, name);
    if (columns.empty() || has_date_or_time(columns)) return;
    // An array of records is pinned as an array too: read so, it takes about half the time it
    // takes when the reader works out the format again (200,000 records: 31 ms against 58 ms). A
    // text the reader could not take as records comes out as the one column "json".
    const bool array =
        !newline_delimited && !(columns.size() == 1 && columns[0].first == "json") && opens_an_array(path);
    const std::string reader = array ? "read_json(" + path_literal(path) + ", format = 'array', compression = 'uncompressed'" +
                                           kJsonDepthOption + ")"
                                     : detecting;
    const std::string pinned = reader.substr(0, reader.size() - 1) + ", " + columns_option(columns) + ")";
    try {
        session.run_trusted("CREATE OR REPLACE VIEW " + reference + " AS SELECT * FROM " + pinned);
        if (view_columns(session, name) == columns) return;
    } catch (const Error& e) {
        log::warn("query_engine", "the layout of " + path.string() + " is detected at each query: " + e.what());
    }
    session.run_trusted("CREATE OR REPLACE VIEW " + reference + " AS SELECT * FROM " + detecting);
}

}  // namespace

std::vector<std::string> table_name_parts(std::string_view name) {
    std::vector<std::string> parts;
    std::string folded = sql::lower_unicode(name);
    size_t start = 0;
    while (true) {
        size_t dot = folded.find('.', start);
        parts.push_back(folded.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (parts.back().empty()) throw InvalidInput("Invalid table name \"" + std::string(name) + "\"");
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string table_reference(std::string_view name) {
    std::vector<std::string> parts = table_name_parts(name);
    if (parts.size() == 1) parts.insert(parts.begin(), "public");
    return sql::quote_qualified_name(Dialect::DuckDb, parts);
}

std::string path_literal(const std::filesystem::path& path) {
    std::string escaped;
    for (char c : path.string()) {
        if (c == '*' || c == '?' || c == '[') {
            escaped += '[';
            escaped += c;
            escaped += ']';
        } else {
            escaped += c;
        }
    }
    return sql::quote_string_literal(Dialect::DuckDb, escaped);
}

std::string csv_reader(const std::filesystem::path& path, char delimiter) {
    return "read_csv(" + path_literal(path) + ", header = true, delim = " +
           sql::quote_string_literal(Dialect::DuckDb, std::string(1, delimiter)) +
           ", quote = '\"', compression = 'none')";
}

std::string json_reader(const std::filesystem::path& path, bool newline_delimited) {
    return "read_json(" + path_literal(path) + ", format = " + (newline_delimited ? "'newline_delimited'" : "'auto'") +
           ", compression = 'uncompressed'" + kJsonDepthOption + ")";
}

std::string parquet_reader(const std::filesystem::path& path) { return "read_parquet(" + path_literal(path) + ")"; }

void register_file_view(const EmbeddedSession& session, std::string_view name, const std::string& reader,
                        bool replace) {
    // Making the view binds it once, which reads what the reader needs of the file now (a footer,
    // a sample), as registration should; a file it cannot read leaves no view.
    session.run_trusted((replace ? "CREATE OR REPLACE VIEW " : "CREATE VIEW ") + table_reference(name) +
                        " AS SELECT * FROM " + reader);
}

void register_refused_view(const EmbeddedSession& session, std::string_view name, const std::string& reason) {
    // error() is not folded into the plan, so every column and the filter raise it when a row is
    // read; the columns raise it too, so a filter on one cannot be folded to "no rows" instead.
    const std::string raise = "error(" + literal(reason) + ")";
    std::string select;
    for (const auto& [column, type] : view_columns(session, name))
        select += (select.empty() ? "" : ", ") + ("CAST(" + raise + " AS " + type + ") AS ") +
                  sql::quote_identifier(Dialect::DuckDb, column);
    if (select.empty()) select = raise + " AS refused";
    session.run_trusted("CREATE OR REPLACE VIEW " + table_reference(name) + " AS SELECT " + select +
                        " FROM range(1) WHERE " + raise + " IS NULL");
}

void register_text_file_view(const EmbeddedSession& session, std::string_view name, const std::filesystem::path& path,
                             TextFileKind kind, bool replace) {
    if (kind.json) {
        register_json_view(session, name, path, kind.newline_delimited, replace);
        return;
    }
    check_file(path, FileRead{FileFormat::Csv, 0, kind.delimiter, Compression::None});
    std::string pinned_error;
    if (auto pinned = pinned_csv_reader(session, path, kind.delimiter)) {
        try {
            register_file_view(session, name, *pinned, replace);
            return;
        } catch (const Error& e) {
            pinned_error = e.what();
        }
    }
    register_file_view(session, name, csv_reader(path, kind.delimiter), replace);
    if (!pinned_error.empty())
        log::warn("query_engine", "the layout of " + path.string() + " is detected at each query: " + pinned_error);
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{static_cast<uintmax_t>(st.st_size),
                     static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                     static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec,
                     static_cast<uintmax_t>(st.st_ino), S_ISREG(st.st_mode)};
}

}  // namespace varnoth::embedded
