// Drivers and peers put connection details into their error texts. Before such a text leaves,
// every occurrence of the secret is replaced, so no message, log line or answer carries it.
#pragma once
#include <string>
#include <string_view>

namespace varnoth {

inline constexpr std::string_view kRedacted = "********";

// `text` with each occurrence of `secret` replaced by kRedacted; an empty secret changes nothing.
std::string redact_secret(std::string text, std::string_view secret);

}  // namespace varnoth
