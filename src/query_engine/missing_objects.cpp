#include "query_engine/missing_objects.hpp"

namespace varnoth {
namespace {

// The error's first line, where every engine here names what it could not find.
std::string_view first_line(std::string_view error) { return error.substr(0, error.find('\n')); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// An opening of the line, then the words that end the engine's own sentence.
struct Shape {
    std::string_view opening;
    std::string_view words;
};

constexpr Shape kShapes[] = {
    // DuckDB
    {"Binder Error: Referenced column ", " not found in FROM clause"},
    {"Binder Error: Table ", " does not have a column named "},
    {"Binder Error: Values list ", " does not have a column named "},
    {"Catalog Error: Table with name ", " does not exist"},
    // PostgreSQL (and Redshift)
    {"ERROR:  column ", " does not exist"},
    {"ERROR:  relation ", " does not exist"},
    // Trino, behind the engine's own prefix and the position of the name
    {"Trino query failed: line ", ": Column '"},
    {"Trino query failed: line ", ": Table '"},
};

bool trino_shape(std::string_view line, const Shape& shape) {
    // "line 1:8: Column 'x' cannot be resolved", "line 1:15: Table 'c.s.t' does not exist"
    const std::string_view rest = line.substr(shape.opening.size());
    const size_t at = rest.find(": ");
    if (at == std::string_view::npos) return false;
    for (char c : rest.substr(0, at))
        if (!(c == ':' || (c >= '0' && c <= '9'))) return false;
    const std::string_view sentence = rest.substr(at);
    if (!sentence.starts_with(shape.words)) return false;
    return shape.words == ": Column '" ? contains(sentence, "' cannot be resolved") : contains(sentence, "' does not exist");
}

bool bigquery_shape(std::string_view line) {
    constexpr std::string_view kPrefix = "BigQuery execution failed: ";
    if (!line.starts_with(kPrefix)) return false;
    line.remove_prefix(kPrefix.size());
    // The service's reason word or the answer's status comes first.
    for (std::string_view lead : {"invalidQuery: ", "notFound: ", "HTTP 400: ", "HTTP 404: "})
        if (line.starts_with(lead)) {
            line.remove_prefix(lead.size());
            break;
        }
    return line.starts_with("Unrecognized name: ") || line.starts_with("Not found: Table ") ||
           (line.starts_with("Name ") && contains(line, " not found inside "));
}

}  // namespace

bool names_missing_table_or_column(std::string_view error) {
    const std::string_view line = first_line(error);
    for (const Shape& shape : kShapes) {
        if (!line.starts_with(shape.opening)) continue;
        if (shape.opening.starts_with("Trino")) {
            if (trino_shape(line, shape)) return true;
        } else if (contains(line.substr(shape.opening.size()), shape.words)) {
            return true;
        }
    }
    return bigquery_shape(line);
}

}  // namespace varnoth
