// The SQL subset the MongoDB engine answers: one SELECT over one collection, a projection of plain
// fields (or *), at most one `column = literal` condition and a row limit. Anything else is refused
// with a fixed message before the server is contacted.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace varnoth::mongo_sql {

inline constexpr int64_t kDefaultLimit = 100;
inline constexpr int64_t kMaxLimit = 10000;

// A WHERE value: null, a boolean, a 64-bit integer, a double or a string.
using FilterValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct ParsedSelect {
    std::string collection;
    std::vector<std::pair<std::string, std::string>> projection;  // (output column, document field)
    bool select_all = false;
    std::optional<std::pair<std::string, FilterValue>> filter;    // field = value
    int64_t limit = kDefaultLimit;                                // 1 to 10000
};

// Parses `sql` (trimmed; only the first statement is used, the rest must still parse). Throws
// InvalidInput with the parser's error or one of the subset's fixed messages.
ParsedSelect parse_select(std::string_view sql);

}  // namespace varnoth::mongo_sql
