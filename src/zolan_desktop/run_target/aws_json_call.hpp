// One call of an AWS JSON 1.1 service (Glue and its like): a POST of the operation's JSON to the
// region's endpoint with X-Amz-Target "{prefix}.{operation}", signed with Signature Version 4.
// Credentials come from the environment, then the shared credentials file, never from instance
// metadata. 30 s time-out.
#pragma once
#include "common/json.hpp"

#include <string>

namespace varnoth::run_target {

struct AwsJsonService {
    std::string root_template;  // "https://glue.{region}.amazonaws.com"
    std::string signing_name;   // "glue"
    std::string target_prefix;  // "AWSGlue"
};

AwsJsonService glue_service();

// The answer's JSON object. A refusal throws Error "{__type}: {message}" (the type without its
// namespace), any other failure the HTTP client's text. `region` must have the AWS form.
Json aws_json_call(const AwsJsonService& service, const std::string& region, const std::string& operation,
                   const Json& input);

}  // namespace varnoth::run_target
