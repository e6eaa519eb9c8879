#include "drafting/schema_tables.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::drafting {

Json parse_schema_with_tables(std::string_view schema_json) {
    Json schema;
    try {
        schema = parse_json_text(schema_json);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("invalid schema_json: ") + e.what());
    }
    if (!schema.is_object()) throw InvalidInput("schema_json has no tables array");
    auto tables = schema.find("tables");
    if (tables == schema.end() || !tables->is_array()) throw InvalidInput("schema_json has no tables array");
    return schema;
}

}  // namespace varnoth::drafting
