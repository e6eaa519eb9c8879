/*
 * Matches the lower-cased key against suffixes that include the dot: "a/B.JSONL" gives "jsonl",
 * while "datacsv" gives nothing.
 */
#include "query_engine/storage/object_format.hpp"

#include "common/ascii_case.hpp"

namespace varnoth::storage {

std::optional<std::string> detect_format(std::string_view key) {
    const std::string lowered = text::ascii_lower(key);
    for (const char* format : {"csv", "json", "jsonl", "parquet"})
        if (lowered.ends_with(std::string(".") + format)) return std::string(format);
    return std::nullopt;
}

}  // namespace varnoth::storage
