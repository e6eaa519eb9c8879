// AWS region names as the Glue client knows them, and the state of a Glue job run as pipeline
// runs follow it.
#pragma once
#include <string>
#include <string_view>

namespace varnoth::run_target {

// The region's canonical (lower-case) name, matched without regard to case against the standard
// AWS region codes. Throws InvalidInput "invalid AWS region string: {input}" otherwise.
std::string region_from_str(std::string_view name);

// True when `region` has the form of an AWS region code ("us-east-1", "ap-southeast-4",
// "us-gov-west-1"): lower-case letters, digits and inner hyphens only, so it is safe inside a
// service host name.
bool is_aws_region_form(std::string_view region);

struct GlueLifecycleState {
    enum class Kind { Running, Queued, Succeeded, Failed, Stopped, Timeout };
    Kind kind = Kind::Running;
    std::string message;  // Failed only

    // "Running", "Queued", ... ; Failed gives its message.
    std::string text() const;
};

// The Glue job-run state name mapped exactly and case-sensitively; an empty name is Running.
// `error_message` is the job run's ErrorMessage (empty when it has none).
GlueLifecycleState glue_lifecycle_state(std::string_view state, std::string_view error_message);

}  // namespace varnoth::run_target
