/*
 * Turns failures of send() that come after the status into ordinary answers, and wraps JSON
 * decoding so that a bad body is reported with one fixed prefix.
 */
#include "common/http_answer.hpp"

#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::http {

StatusAnswer send_for_status(const Request& request) {
    try {
        Response response = send(request);
        return {response.status, std::move(response.body), std::nullopt};
    } catch (const HttpError& e) {
        if (!e.status_arrived()) throw;
        return {e.status(), "", std::string(e.what())};
    }
}

Json decode_json_body(std::string_view body, JsonLimits limits) {
    try {
        return parse_json_text(body, limits);
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("error decoding response body: ") + e.what());
    }
}

Json decode_json_body(const StatusAnswer& answer, JsonLimits limits) {
    // Has to come before decoding: send_for_status leaves the body empty in this case, and parsing
    // that would hide the real cause.
    if (answer.body_failure) throw Error(*answer.body_failure);
    return decode_json_body(answer.body, limits);
}

}  // namespace varnoth::http
