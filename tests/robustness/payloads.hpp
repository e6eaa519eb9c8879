// The table of hostile calls, and how a command's argument keys are learned from its own handler:
// the keys it reads (absent ones too) and its decoding errors ("command x missing required key k",
// "invalid type: …, expected u32", "missing field `name`"), each learned key then given a valid value.
#pragma once
#include "common/json.hpp"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::robustness {

struct Call {
    std::string label;  // what the case is, for a failure message
    std::string text;   // the payload as the page sends it
    bool bytes = false;
};

// Payloads that need no knowledge of the command: empty, malformed, out of range, deeply nested.
std::vector<Call> blind_calls();

// Strings the learned keys are given, so that commands reach the planted rows.
struct ValidStrings {
    std::string workspace_id;
    std::string profile_key;
    std::string run_target_key;
    std::string run_id;
    std::string job_id;
    std::string secret;  // for arguments whose name says they carry a secret
};

// What a command's arguments were learned to be.
struct LearnedArgs {
    Json valid = Json::object();                      // every required key with a value that decodes
    std::vector<std::string> keys;                    // every key the handler read, in order
    std::map<std::string, std::vector<std::string>> fields;  // fields learned inside record arguments
};

// One call of the command with `payload`: the rejection text, or nullopt when it succeeded; and
// the keys the handler read.
using Probe = std::function<std::pair<std::optional<std::string>, std::vector<std::string>>(const Json& payload)>;

LearnedArgs learn_args(const std::string& command, const ValidStrings& strings, const Probe& probe);

// For each learned key (and record field): the hostile values, the other keys kept valid.
std::vector<Call> keyed_calls(const LearnedArgs& learned);

}  // namespace varnoth::robustness
