// The table format of a bucket object, told by the ending of its key or URI. Shared by the
// cloud-storage engine's scope listing and the configure command's single-object form.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth::storage {

// "csv", "json", "jsonl" or "parquet" by the key's ending in any letter case; nothing otherwise.
std::optional<std::string> detect_format(std::string_view key);

}  // namespace varnoth::storage
