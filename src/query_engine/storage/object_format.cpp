#include "query_engine/storage/object_format.hpp"

#include <cctype>

namespace varnoth::storage {

std::optional<std::string> detect_format(std::string_view key) {
    std::string lowered(key);
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* format : {"csv", "json", "jsonl", "parquet"})
        if (lowered.ends_with(std::string(".") + format)) return std::string(format);
    return std::nullopt;
}

}  // namespace varnoth::storage
