// Reading an answer for callers whose services report a refusal by its status and body text:
// there an answer counts once its status has arrived, whatever became of its body.
#pragma once
#include "common/http_client.hpp"
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::http {

struct StatusAnswer {
    long status = 0;
    std::string body;                         // empty when it could not be read
    std::optional<std::string> body_failure;  // the client's text for a body that could not be read

    bool ok() const { return is_success(status); }
};

// Sends one request. Once the status has arrived the answer is returned, also when its body broke
// off, stalled or ran past the cap; only a failure before any status throws the client's HttpError.
// A caller that uses a success's body checks body_failure first.
StatusAnswer send_for_status(const Request& request);

// A success body as JSON. Text that is not JSON, or holds more than `limits` allow, throws Error
// "error decoding response body: {why}" with the decoder's description: the client's own text,
// for callers that report the client's.
Json decode_json_body(std::string_view body, JsonLimits limits = {});
// The same for an answer, whose body that broke off throws Error with the client's text.
Json decode_json_body(const StatusAnswer& answer, JsonLimits limits = {});

}  // namespace varnoth::http
