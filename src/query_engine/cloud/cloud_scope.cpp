/*
 * Turns a scope URI into a folder prefix, and object keys into table names that are unique within
 * the caller's `used` set. Both work on the text alone and share strip_slashes(), which leaves
 * inner slashes in place.
 */
#include "query_engine/cloud/cloud_scope.hpp"

#include "common/ascii_space.hpp"

#include <cctype>

namespace varnoth::cloud {

namespace {

std::string_view strip_slashes(std::string_view text) {
    while (!text.empty() && text.front() == '/') text.remove_prefix(1);
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

}  // namespace

std::string extract_scope_prefix(std::string_view scope) {
    scope = text::trim_ascii_space(scope);
    const size_t scheme_end = scope.find("://");
    if (scheme_end == std::string_view::npos) return "";
    const std::string_view rest = scope.substr(scheme_end + 3);
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return "";
    return std::string(strip_slashes(rest.substr(slash + 1)));
}

std::string table_name_for_object(std::string_view key, std::string_view format, std::set<std::string>& used) {
    const std::string suffix = "." + std::string(format);
    while (key.ends_with(suffix)) key.remove_suffix(suffix.size());
    key = strip_slashes(key);

    std::string name;
    bool pending_separator = false;
    for (char c : key) {
        const auto u = static_cast<unsigned char>(c);
        // An underscore counts as a separator, like every character outside ASCII letters and
        // digits, so "raw/a__B-1.csv" gives raw_a_b_1.
        if (u < 0x80 && (std::isalnum(u) || c == '_') && c != '_') {
            if (pending_separator && !name.empty()) name += '_';
            pending_separator = false;
            name += static_cast<char>(std::tolower(u));
        } else {
            pending_separator = true;  // runs of separators collapse; none at either end
        }
    }
    if (name.empty()) name = "cloud_scope";
    std::string chosen = name;
    // Each candidate is tested too, so a suffixed name that is already taken is passed over: with
    // a_b and a_b_2 in `used`, the next a_b becomes a_b_3.
    for (int counter = 2; used.count(chosen) > 0; ++counter) chosen = name + "_" + std::to_string(counter);
    used.insert(chosen);
    return chosen;
}

}  // namespace varnoth::cloud
