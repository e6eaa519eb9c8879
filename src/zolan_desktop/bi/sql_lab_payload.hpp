// The SQL workbench's save request: {"id", "name", "tags", "sql"} with lower-case keys.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::bi {

struct SqlLabSavePayload {
    std::optional<std::int64_t> id;  // updates when positive, else inserts
    std::string name;
    std::string tags_json;  // the tags as compact JSON text
    std::string sql;

    // Throws with the decoder's message for a missing key or a value of another type.
    static SqlLabSavePayload from_json(const Json& value);
};

}  // namespace varnoth::bi
