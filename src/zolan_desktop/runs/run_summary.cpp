/*
 * Checks object, key and type in that order, since the const lookup that follows must not meet an
 * absent key.
 */
#include "runs/run_summary.hpp"

#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

std::string summary_text(const std::string& summary_json, const char* key) {
    const Json doc = parse_json_or_discarded(summary_json);
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return "";
    return doc[key].get<std::string>();
}

}  // namespace varnoth::runs
