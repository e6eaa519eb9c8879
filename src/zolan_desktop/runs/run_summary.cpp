#include "runs/run_summary.hpp"

#include "common/json.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::runs {

std::string summary_text(const std::string& summary_json, const char* key) {
    const Json doc = Json::parse(summary_json, nullptr, false);
    if (!doc.is_object() || !doc.contains(key) || !doc[key].is_string()) return "";
    return doc[key].get<std::string>();
}

}  // namespace varnoth::runs
