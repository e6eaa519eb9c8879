// The user's own remote executor, protocol version 1 under "/varnoth/v1/customer-run": submit one
// run request (answered at once, or accepted as a job) and read a job's state. http or https
// only, no redirects; the bearer token is never sent over plain http to a host other than this
// machine.
#pragma once
#include "common/json.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::run_target {

struct CustomerExecutorSubmitInput {
    std::string base_url;
    std::optional<std::string> submit_url;
    std::string submit_path = "/varnoth/v1/customer-run";
    std::string kind;
    std::string inline_code;
    std::optional<std::string> script_uri;
    std::optional<std::string> bearer_token;
    std::uint64_t timeout_secs = 120;

    // Throws std::invalid_argument naming the member that is missing or of the wrong type.
    static CustomerExecutorSubmitInput from_json(const Json& input);
};

struct CustomerExecutorPollInput {
    std::string base_url;
    std::string job_id;
    std::string poll_path = "/varnoth/v1/customer-run/status";
    std::optional<std::string> bearer_token;
    std::uint64_t timeout_secs = 120;

    static CustomerExecutorPollInput from_json(const Json& input);
};

std::string default_submit_path();
std::string default_poll_path();

// The base without its trailing "/"s, then the path with exactly one leading "/".
std::string join_url(const std::string& base, const std::string& path);

// CustomerExecutorSubmitOutcome: mode, ok, stdout, stderr, warnings, jobId, statusUrl, rawStatus.
Json submit_customer_executor_run(const CustomerExecutorSubmitInput& input);
// CustomerExecutorPollOutcome: state, stdout, stderr, error, raw.
Json poll_customer_executor_run(const CustomerExecutorPollInput& input);

}  // namespace varnoth::run_target
