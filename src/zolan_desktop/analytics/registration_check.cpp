/*
 * Checks a registration in a fixed order, entrypoint, input schema, then output schema, so the
 * caller hears only of the first problem. Both schema texts go through one helper that parses and
 * discards the result: they are checked as JSON, not for being meaningful schemas.
 */
#include "analytics/registration_check.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::analytics {

namespace {

// Only a syntax error is turned into InvalidInput; other exceptions pass through unchanged. The
// label tells the two texts apart, as in "output_schema_json: " followed by the parser's message.
void check_json_text(const std::string& text, const char* label) {
    try {
        [[maybe_unused]] const Json parsed = parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw InvalidInput(std::string(label) + ": " + e.what());
    }
}

}  // namespace

const memory::RecordSchema<ByocRegistrationSample>& ByocRegistrationSample::schema() {
    using R = ByocRegistrationSample;
    // Built on the first call and then shared, so the returned reference stays valid until static
    // objects are destroyed at exit.
    static const memory::RecordSchema<R> s("ByocRegistrationSampleInput", memory::KeyStyle::camel_case,
                                           {{"entrypoint", &R::entrypoint},
                                            {"input_schema_json", &R::input_schema_json},
                                            {"output_schema_json", &R::output_schema_json}});
    return s;
}

Json check_byoc_registration(const ByocRegistrationSample& sample) {
    if (text::trim(sample.entrypoint).empty()) throw InvalidInput("entrypoint is required");
    check_json_text(sample.input_schema_json, "input_schema_json");
    check_json_text(sample.output_schema_json, "output_schema_json");
    Json reply = Json::object();
    reply["ok"] = true;
    reply["message"] = "Schemas parse. Sample row execution still routes through pipeline / run targets when enabled.";
    return reply;
}

}  // namespace varnoth::analytics
