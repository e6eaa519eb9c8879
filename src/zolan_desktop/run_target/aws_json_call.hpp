// One call of an AWS JSON 1.1 service (Glue and its like): a POST of the operation's JSON to the
// region's endpoint with X-Amz-Target "{prefix}.{operation}", signed with Signature Version 4.
// Credentials come from the environment, then the shared credentials file, never from instance
// metadata. 30 s time-out unless the target sets its own.
#pragma once
#include "common/error.hpp"
#include "common/json.hpp"
#include "run_target/aws_signing.hpp"

#include <chrono>
#include <string>

namespace varnoth::run_target {

struct AwsJsonService {
    std::string root_template;  // "https://glue.{region}.amazonaws.com"
    std::string signing_name;   // "glue"
    std::string target_prefix;  // "AWSGlue"
};

AwsJsonService glue_service();

// The service answered with an error: `type` is its __type without the namespace ("" when the
// answer names none), `message` its message. what() is "{type}: {message}".
class AwsServiceError : public Error {
public:
    AwsServiceError(std::string type, std::string message, const std::string& text)
        : Error(text), type_(std::move(type)), message_(std::move(message)) {}
    const std::string& type() const { return type_; }
    const std::string& service_message() const { return message_; }

private:
    std::string type_;
    std::string message_;
};

// Where and as whom a call is made: a service root (the region's, or an endpoint that replaces
// it), the signing region, and the credentials; and how long the call may take.
struct AwsJsonTarget {
    std::string root;
    std::string region;
    AwsSigningCredentials credentials;
    std::chrono::milliseconds timeout{30000};
};

// The answer's JSON object. A refusal throws AwsServiceError, any other failure the HTTP client's
// text. `region` must have the AWS form; the credentials are the machine's.
Json aws_json_call(const AwsJsonService& service, const std::string& region, const std::string& operation,
                   const Json& input);
// The same call to an explicit target.
Json aws_json_call(const AwsJsonService& service, const AwsJsonTarget& target, const std::string& operation,
                   const Json& input);

}  // namespace varnoth::run_target
