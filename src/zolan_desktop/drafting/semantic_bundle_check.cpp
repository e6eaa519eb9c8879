#include "drafting/semantic_bundle_check.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <string>

namespace varnoth::drafting {

namespace {

bool is_filled_text(const Json* value) {
    return value && value->is_string() && !text::trim(value->get_ref<const std::string&>()).empty();
}

// The first of the keys that is present, whatever its value.
const Json* first_present(const Json& object, std::initializer_list<const char*> keys) {
    for (const char* key : keys)
        if (const Json* v = member(object, key)) return v;
    return nullptr;
}

void check_metrics(const Json& metrics, Json& issues) {
    for (std::size_t i = 0; i < metrics.size(); ++i) {
        const Json& metric = metrics[i];
        const std::string at = "metrics[" + std::to_string(i) + "]";
        if (!metric.is_object()) {
            issues.push_back(at + " must be object");
            continue;
        }
        if (!is_filled_text(first_present(metric, {"expression_sql", "expressionSql"})))
            issues.push_back(at + " missing expression_sql");
        if (!is_filled_text(first_present(metric, {"metric_id", "metricId", "id"})))
            issues.push_back(at + " missing metric id");
    }
}

}  // namespace

Json validate_semantic_bundle_v2(std::string_view bundle_json) {
    Json bundle;
    try {
        bundle = parse_json_text(bundle_json);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string("invalid bundle json: ") + e.what());
    }
    const bool is_object = bundle.is_object();
    const Json* version = is_object ? member(bundle, "version") : nullptr;
    // The reader keeps every non-negative integer as unsigned and only negative ones as signed.
    const bool non_negative = version && version->is_number_unsigned();

    Json issues = Json::array();
    if (!(non_negative && version->get<std::uint64_t>() >= 2))
        issues.push_back("bundle.version should be >= 2 for v2 validation profile");
    const Json* metrics = is_object ? member(bundle, "metrics") : nullptr;
    if (metrics && metrics->is_array())
        check_metrics(*metrics, issues);
    else if (!(is_object && bundle.contains("entities")))
        issues.push_back("bundle should include metrics[] or entities[]");

    Json report = Json::object();
    report["ok"] = issues.empty();
    report["issues"] = std::move(issues);
    report["version"] = non_negative ? *version : Json(1);
    return report;
}

}  // namespace varnoth::drafting
