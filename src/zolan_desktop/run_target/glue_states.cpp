#include "run_target/glue_states.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"

#include <algorithm>
#include <array>

namespace varnoth::run_target {

namespace {

constexpr std::array<std::string_view, 37> kRegions = {
    "af-south-1",     "ap-east-1",      "ap-northeast-1", "ap-northeast-2", "ap-northeast-3", "ap-south-1",
    "ap-south-2",     "ap-southeast-1", "ap-southeast-2", "ap-southeast-3", "ap-southeast-4", "ap-southeast-5",
    "ap-southeast-7", "ca-central-1",   "ca-west-1",      "cn-north-1",     "cn-northwest-1", "eu-central-1",
    "eu-central-2",   "eu-north-1",     "eu-south-1",     "eu-south-2",     "eu-west-1",      "eu-west-2",
    "eu-west-3",      "il-central-1",   "me-central-1",   "me-south-1",     "mx-central-1",   "sa-east-1",
    "us-east-1",      "us-east-2",      "us-gov-east-1",  "us-gov-west-1",  "us-west-1",      "us-west-2",
    "us-iso-east-1"};

}  // namespace

std::string region_from_str(std::string_view name) {
    std::string wanted = text::ascii_lower(name);
    if (std::find(kRegions.begin(), kRegions.end(), wanted) == kRegions.end())
        throw InvalidInput("invalid AWS region string: " + std::string(name));
    return wanted;
}

bool is_aws_region_form(std::string_view region) {
    if (region.empty() || region.size() > 32 || region.front() == '-' || region.back() == '-') return false;
    return std::all_of(region.begin(), region.end(),
                       [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

std::string GlueLifecycleState::text() const {
    switch (kind) {
        case Kind::Running: return "Running";
        case Kind::Queued: return "Queued";
        case Kind::Succeeded: return "Succeeded";
        case Kind::Failed: return message;
        case Kind::Stopped: return "Stopped";
        case Kind::Timeout: return "Timeout";
    }
    return {};
}

GlueLifecycleState glue_lifecycle_state(std::string_view state, std::string_view error_message) {
    using K = GlueLifecycleState::Kind;
    if (state.empty() || state == "RUNNING" || state == "STOPPING") return {K::Running, {}};
    if (state == "WAITING" || state == "STARTING") return {K::Queued, {}};
    if (state == "SUCCEEDED") return {K::Succeeded, {}};
    if (state == "FAILED")
        return {K::Failed, error_message.empty() ? std::string("Glue job failed") : std::string(error_message)};
    if (state == "STOPPED") return {K::Stopped, {}};
    if (state == "TIMEOUT") return {K::Timeout, {}};
    return {K::Failed, "Unhandled Glue state: " + std::string(state)};
}

}  // namespace varnoth::run_target
