#include "query_engine/embedded/file_tables.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "sql/quoting.hpp"
#include "sql/text_case.hpp"

namespace varnoth::embedded {

using sql::Dialect;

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
           ", compression = 'uncompressed')";
}

std::string parquet_reader(const std::filesystem::path& path) { return "read_parquet(" + path_literal(path) + ")"; }

void register_file_view(const EmbeddedSession& session, std::string_view name, const std::string& reader) {
    const std::string reference = table_reference(name);
    session.run_trusted("CREATE VIEW " + reference + " AS SELECT * FROM " + reader);
    try {
        // Binding the view sniffs the file now, as registration should.
        session.run_trusted("DESCRIBE " + reference);
    } catch (const Error&) {
        try {
            session.run_trusted("DROP VIEW IF EXISTS " + reference);
        } catch (const Error& e) {
            log::warn("query_engine", "could not drop the unreadable view " + reference + ": " + e.what());
        }
        throw;
    }
}

}  // namespace varnoth::embedded
