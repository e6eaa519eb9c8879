// Small helpers shared by the knowledge base's writers: the size cap on stored text and JSON,
// the tag merge used when a sync conflict is resolved by merging, and the terminal run states.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace varnoth::memory {

inline constexpr std::size_t kMetadataPayloadLimit = 262'144;

// Throws InvalidInput "KB metadata contract violation: '{label}' payload is {n} bytes (limit
// 262144 bytes)" when the value is longer than the limit in bytes of UTF-8; the caller then
// writes nothing.
void enforce_metadata_payload_size(std::string_view label, std::string_view value);

// The local tags, then the remote tags not seen yet, as compact JSON ["a","b"]. Texts that are
// not JSON arrays count as empty; elements that are not strings are skipped. Comparison is exact.
std::string merge_tags_json(std::string_view local, std::string_view remote);

// True for the seven statuses after which a pipeline run changes no more.
bool pipeline_run_status_terminal(std::string_view status);

}  // namespace varnoth::memory
