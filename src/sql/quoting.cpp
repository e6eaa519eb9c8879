/*
 * Builds quoted identifiers, table references and string literals for each dialect. Two wrappers
 * do most of the work, one doubling the quote character and the other writing backslash escapes;
 * the public functions pick one by dialect and pass the quote to use. Qualified and table names
 * end in quote_identifier, so its refusal of empty names and NUL bytes covers them too.
 */
#include "sql/quoting.hpp"

#include "common/error.hpp"

#include <algorithm>

namespace varnoth::sql {
namespace {

void refuse_nul(std::string_view text, const char* what) {
    if (text.find('\0') != std::string_view::npos)
        throw InvalidInput(std::string(what) + " must not contain a NUL character");
}

// Doubles every `quote` and wraps the text in it: the SQL-standard form.
std::string wrap_doubling(std::string_view text, char quote) {
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        if (c == quote) out += quote;
        out += c;
    }
    out += quote;
    return out;
}

// BigQuery quoted identifiers and strings share one escape syntax; Spark strings take it too,
// except that Spark reads control bytes as \u escapes.
std::string wrap_backslash_escaped(std::string_view text, char quote, const char* control_prefix = "\\x") {
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(text.size() + 2);
    out += quote;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // All three quote characters are escaped whichever one encloses the text, so the
                // same body suits a backtick name and a single-quoted literal.
                if (c == quote || c == '\'' || c == '"' || c == '`') {
                    out += '\\';
                    out += c;
                } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    out += control_prefix;
                    out += hex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                    out += hex[static_cast<unsigned char>(c) & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += quote;
    return out;
}

}  // namespace

// The match is exact and case-sensitive, so "BigQuery" would get the DuckDb dialect. No kind maps
// to Spark; code that writes Spark SQL names that dialect itself.
Dialect dialect_for_engine_kind(std::string_view kind) {
    if (kind == "postgresql" || kind == "redshift") return Dialect::PostgreSql;
    if (kind == "bigquery") return Dialect::BigQuery;
    if (kind == "trino") return Dialect::Trino;
    if (kind == "mongodb") return Dialect::MongoDb;
    return Dialect::DuckDb;
}

std::string quote_identifier(Dialect dialect, std::string_view name) {
    if (name.empty()) throw InvalidInput("An SQL identifier must not be empty");
    refuse_nul(name, "An SQL identifier");
    if (dialect == Dialect::BigQuery) return wrap_backslash_escaped(name, '`');
    // Spark names double the backtick, although Spark string literals take backslash escapes.
    if (dialect == Dialect::Spark) return wrap_doubling(name, '`');
    return wrap_doubling(name, '"');
}

std::string quote_qualified_name(Dialect dialect, const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += '.';
        out += quote_identifier(dialect, part);
    }
    // Only an empty list gets here with nothing written: an empty part has already thrown, and a
    // quoted part is at least two characters long.
    if (out.empty()) throw InvalidInput("An SQL identifier must not be empty");
    return out;
}

std::string quote_table_name(Dialect dialect, std::string_view name) {
    if (dialect == Dialect::PostgreSql || dialect == Dialect::Trino) {
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            size_t dot = name.find('.', start);
            // A count of npos takes the rest of the name, so the last part needs no separate case.
            // "a.b" gives a and b; "a." gives a and an empty part.
            parts.emplace_back(name.substr(start, dot == std::string_view::npos ? dot : dot - start));
            if (dot == std::string_view::npos) break;
            start = dot + 1;
        }
        const bool all_named = std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p.empty(); });
        // An undotted name, or one with an empty part such as "a..b", is quoted below as a single
        // identifier with its dots inside, instead of failing on the empty part.
        if (parts.size() > 1 && all_named) return quote_qualified_name(dialect, parts);
    }
    return quote_identifier(dialect, name);
}

std::string quote_string_literal(Dialect dialect, std::string_view value) {
    refuse_nul(value, "An SQL string literal");
    if (dialect == Dialect::BigQuery) return wrap_backslash_escaped(value, '\'');
    if (dialect == Dialect::Spark) return wrap_backslash_escaped(value, '\'', "\\u00");
    if (dialect == Dialect::PostgreSql && value.find('\\') != std::string_view::npos) {
        // E'' strings read backslashes as escapes under every server setting: double them.
        std::string out = "E'";
        for (char c : value) {
            // Quotes can be doubled inside E'' as well: a\b'c becomes E'a\\b''c'.
            if (c == '\'' || c == '\\') out += c;
            out += c;
        }
        out += '\'';
        return out;
    }
    return wrap_doubling(value, '\'');
}

}  // namespace varnoth::sql
