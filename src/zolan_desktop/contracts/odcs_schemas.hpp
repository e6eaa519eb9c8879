// The two JSON Schemas a contract document must satisfy, embedded as text: the ODCS v3 profile
// we read and write, and the varnoth_ extension carried in customProperties.
#pragma once
#include <string_view>

namespace varnoth::contracts {

extern const std::string_view kOdcsProfileSchema;
extern const std::string_view kVarnothExtensionSchema;

}  // namespace varnoth::contracts
