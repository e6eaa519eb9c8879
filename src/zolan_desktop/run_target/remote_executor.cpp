#include "run_target/remote_executor.hpp"
#include "common/json_optional.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/unicode_text.hpp"
#include "identity/host_files.hpp"
#include "common/redact.hpp"
#include "run_target/service_roots.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <stdexcept>

namespace varnoth::run_target {

namespace {

constexpr const char* kBearerVariable = "ZOLAN_CUSTOMER_EXECUTOR_BEARER";


// A member with a default: absent gives the default; present must have the type (null too).
template <class T>
T member(const Json& input, const char* key, T fallback) {
    auto it = input.find(key);
    if (it == input.end()) return fallback;
    if constexpr (std::is_same_v<T, std::string>) {
        if (!it->is_string()) throw std::invalid_argument(std::string("invalid type for `") + key + "`, expected a string");
        return it->template get<std::string>();
    } else {
        if (!it->is_number_unsigned())
            throw std::invalid_argument(std::string("invalid type for `") + key + "`, expected u64");
        return it->template get<std::uint64_t>();
    }
}

std::string required(const Json& input, const char* key) {
    if (!input.contains(key)) throw std::invalid_argument(std::string("missing field `") + key + "`");
    return member<std::string>(input, key, "");
}

std::optional<std::string> optional_text(const Json& input, const char* key) {
    auto it = input.find(key);
    if (it == input.end() || it->is_null()) return std::nullopt;
    return member<std::string>(input, key, "");
}

void require_object(const Json& input) {
    if (!input.is_object()) throw std::invalid_argument("invalid type, expected an object");
}

// Refused before sending: the token would cross the network in the clear.
void check_bearer_destination(const std::string& url, const std::optional<std::string>& token) {
    if (!token) return;
    http::Url parsed = http::parse_url(url);
    if (parsed.scheme == "http" && !http::is_loopback_host(parsed.host))
        throw InvalidInput("refusing to send the executor bearer token over plain http to " + parsed.host +
                           "; use an https URL");
}

http::Response send_to_executor(const std::string& method, const std::string& url, const std::string& body,
                    const std::optional<std::string>& token, std::uint64_t timeout_secs) {
    check_bearer_destination(url, token);
    http::Request request;
    request.method = method;
    request.url = url;
    if (token) request.headers.emplace_back("Authorization", "Bearer " + *token);
    if (method == "POST") request.headers.emplace_back("Content-Type", "application/json");
    request.body = body;
    request.timeout = std::chrono::seconds(timeout_secs);
    request.ca_file = service_roots().ca_file;
    return http::send(request);
}

}  // namespace

CustomerExecutorSubmitInput CustomerExecutorSubmitInput::from_json(const Json& input) {
    require_object(input);
    CustomerExecutorSubmitInput in;
    in.base_url = required(input, "baseUrl");
    in.submit_url = optional_text(input, "submitUrl");
    in.submit_path = member(input, "submitPath", in.submit_path);
    in.kind = required(input, "kind");
    in.inline_code = required(input, "inlineCode");
    in.script_uri = optional_text(input, "scriptUri");
    in.bearer_token = optional_text(input, "bearerToken");
    in.timeout_secs = member(input, "timeoutSecs", in.timeout_secs);
    return in;
}

CustomerExecutorPollInput CustomerExecutorPollInput::from_json(const Json& input) {
    require_object(input);
    CustomerExecutorPollInput in;
    in.base_url = required(input, "baseUrl");
    in.job_id = required(input, "jobId");
    in.poll_path = member(input, "pollPath", in.poll_path);
    in.bearer_token = optional_text(input, "bearerToken");
    in.timeout_secs = member(input, "timeoutSecs", in.timeout_secs);
    return in;
}

std::string default_submit_path() { return "/varnoth/v1/customer-run"; }
std::string default_poll_path() { return "/varnoth/v1/customer-run/status"; }

std::string join_url(const std::string& base, const std::string& path) {
    std::string joined = base;
    while (!joined.empty() && joined.back() == '/') joined.pop_back();
    if (path.empty() || path.front() != '/') joined += '/';
    return joined + path;
}

Json submit_customer_executor_run(const CustomerExecutorSubmitInput& input) {
    std::string url = input.submit_url && !text::blank(*input.submit_url) ? *input.submit_url
                                                                     : join_url(input.base_url, input.submit_path);
    std::optional<std::string> token;
    if (input.bearer_token && !text::blank(*input.bearer_token))
        token = input.bearer_token;
    else if (auto env = host::env_var(kBearerVariable); env && !text::blank(*env))
        token = env;
    Json body = {{"varnoth_version", 1},
                 {"kind", input.kind},
                 {"inline_code", input.inline_code},
                 {"script_uri", or_null(input.script_uri)}};
    http::Response response =
        send_to_executor("POST", url, body.dump(), token, std::clamp<std::uint64_t>(input.timeout_secs, 5, 600));
    if (!response.ok())
        throw Error("customer executor HTTP " + std::to_string(response.status) + ": " +
                    text::first_chars(response.body, 800));
    Json reply;
    try {
        reply = parse_json_text(response.body);
    } catch (const JsonSyntaxError& e) {
        // A refusal comes without the token from the HTTP client; a 2xx body is quoted here.
        throw Error("invalid JSON from executor: " + std::string(e.what()) + "; body=" +
                    answer_excerpt(response.body, token ? std::vector{*token} : std::vector<std::string>{}));
    }
    Json outcome = Json::object();
    if (auto job_id = optional_member_text(reply, "job_id")) {
        outcome["mode"] = "async";
        outcome["ok"] = true;
        outcome["stdout"] = "";
        outcome["stderr"] = "";
        outcome["warnings"] = Json::array({"Remote executor accepted job " + *job_id +
                                           ". Poll your executor or wire poll_customer_executor_run."});
        outcome["jobId"] = *job_id;
        outcome["statusUrl"] = or_null(optional_member_text(reply, "status_url"));
    } else {
        Json warnings = Json::array();
        if (reply.is_object() && reply.contains("warnings") && reply["warnings"].is_array())
            for (const auto& w : reply["warnings"])
                if (w.is_string()) warnings.push_back(w);
        outcome["mode"] = "sync";
        outcome["ok"] = reply.is_object() && reply.contains("ok") && reply["ok"].is_boolean() && reply["ok"].get<bool>();
        outcome["stdout"] = optional_member_text(reply, "stdout").value_or("");
        outcome["stderr"] = optional_member_text(reply, "stderr").value_or("");
        outcome["warnings"] = warnings;
        outcome["jobId"] = nullptr;
        outcome["statusUrl"] = nullptr;
    }
    outcome["rawStatus"] = reply;
    return outcome;
}

Json poll_customer_executor_run(const CustomerExecutorPollInput& input) {
    std::string url = join_url(input.base_url, input.poll_path) + "?job_id=" + http::percent_encode(input.job_id);
    std::optional<std::string> token;
    if (input.bearer_token && !text::blank(*input.bearer_token))
        token = input.bearer_token;
    else
        token = host::env_var(kBearerVariable);  // set counts, even blank
    http::Response response = send_to_executor("GET", url, "", token, std::clamp<std::uint64_t>(input.timeout_secs, 5, 120));
    if (!response.ok())
        throw Error("poll HTTP " + std::to_string(response.status) + ": " + text::first_chars(response.body, 400));
    Json reply;
    try {
        reply = parse_json_text(response.body);
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("poll JSON: ") + e.what());
    }
    std::string state = "UNKNOWN";
    if (reply.is_object()) {
        const char* key = reply.contains("state") ? "state" : "status";
        state = optional_member_text(reply, key).value_or("UNKNOWN");
    }
    return Json{{"state", state},
                {"stdout", or_null(optional_member_text(reply, "stdout"))},
                {"stderr", or_null(optional_member_text(reply, "stderr"))},
                {"error", or_null(optional_member_text(reply, "error"))},
                {"raw", reply}};
}

}  // namespace varnoth::run_target
