#include "run_target/notebook_jobs.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/unicode_text.hpp"
#include "run_target/target_configs.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::run_target {

Json JobStatus::to_json() const {
    return Json{{"job_id", job_id},
                {"state", state},
                {"log_uri", or_null(log_uri)},
                {"error", or_null(error)}};
}

std::string script_location(const std::string& script, const std::optional<std::string>& script_uri) {
    if (script_uri) {
        std::string_view trimmed = text::trim(*script_uri);
        if (!trimmed.empty()) return std::string(trimmed);
    }
    return "data:text/plain;base64," + crypto::base64_encode(script);
}

std::optional<std::string> text_at(const Json& document, const std::string& pointer) {
    try {
        const Json& value = document.at(Json::json_pointer(pointer));
        if (!value.is_string()) return std::nullopt;
        return value.get<std::string>();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;  // missing, or a step through something that is not an object
    }
}

void require_id_chars(std::string_view what, const std::string& id, std::string_view extra) {
    for (char c : id) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       extra.find(c) != std::string_view::npos;
        if (!allowed)
            throw InvalidInput(std::string(what) + " holds characters outside [A-Za-z0-9" + std::string(extra) +
                               "]: \"" + id + "\"");
    }
}

Json parse_answer(const std::string& body) {
    try {
        return parse_json_text(body);
    } catch (const JsonSyntaxError& e) {
        throw Error(e.what());  // a service's answer, not the caller's input
    }
}

}  // namespace varnoth::run_target
