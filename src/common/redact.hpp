// Drivers and peers put connection details into their error texts. Before such a text leaves,
// every occurrence of the secret is replaced, so no message, log line or answer carries it.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

inline constexpr std::string_view kRedacted = "********";

// `text` with each occurrence of `secret` replaced by kRedacted; an empty secret changes nothing.
std::string redact_secret(std::string text, std::string_view secret);

// `text` with each of `secrets` replaced, the longest first, so a secret that holds a shorter one
// goes whole.
std::string redact_secrets(std::string text, const std::vector<std::string>& secrets);

// How much of a peer's answer an error quotes: room for a service's own message, never a body of
// megabytes copied into every message, run record and log line that carries the error.
inline constexpr size_t kAnswerExcerptBytes = 2000;

// The start of a peer's answer as an error quotes it: the text when it fits in `max_bytes`, else
// its first `max_bytes` (cut back to a whole UTF-8 character) and " … [{N} bytes in all]".
// Each secret is replaced in the whole text before the cut: a secret the cut split in two would no
// longer match, and its first half would be quoted.
std::string answer_excerpt(std::string text, const std::vector<std::string>& secrets = {},
                           size_t max_bytes = kAnswerExcerptBytes);

}  // namespace varnoth
