// What the notebook's compute commands share: the job status they return and how a script
// travels when it has no location of its own.
#pragma once
#include "common/http_client.hpp"
#include "common/json.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth::run_target {

struct JobStatus {
    std::string job_id;
    std::string state;  // PENDING, RUNNING, SUCCEEDED or FAILED
    std::optional<std::string> log_uri;
    std::optional<std::string> error;

    Json to_json() const;
};

// `script_uri` trimmed when it is present and not blank; otherwise the script inline as
// "data:text/plain;base64,{standard base64 of its bytes}".
std::string script_location(const std::string& script, const std::optional<std::string>& script_uri);

// The text at a JSON pointer, or nothing when it is missing or not a text.
std::optional<std::string> text_at(const Json& document, const std::string& pointer);

// Throws InvalidInput "{what} holds characters outside [{allowed}]: ..." unless every byte of
// `id` is an ASCII letter or digit or one of `extra`. Checked before any request is built.
void require_id_chars(std::string_view what, const std::string& id, std::string_view extra);

// Parses a service's success answer; a body that is not JSON throws Error with the decoder's own
// text ("expected value at line 1 column 1").
Json parse_answer(const std::string& body);

}  // namespace varnoth::run_target
