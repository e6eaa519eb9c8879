/*
 * Checks and combines values before they are stored, without touching the database. The tag merge
 * feeds both lists through one set of seen tags and then puts its result through the same size
 * check that other writers use.
 */
#include "memory/stored_values.hpp"

#include "common/error.hpp"
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <nlohmann/json.hpp>

#include <set>

namespace varnoth::memory {

void enforce_metadata_payload_size(std::string_view label, std::string_view value) {
    // std::string holds UTF-8, so its size is already the byte count.
    if (value.size() <= kMetadataPayloadLimit) return;
    throw InvalidInput("KB metadata contract violation: '" + std::string(label) + "' payload is " +
                       std::to_string(value.size()) + " bytes (limit " + std::to_string(kMetadataPayloadLimit) +
                       " bytes)");
}

namespace {

// The caller passes the same `seen` and `out` for each list, so duplicates are dropped within a
// list as well as between lists, and the first occurrence fixes the order.
void append_new_tags(std::string_view text, std::set<std::string>& seen, Json& out) {
    Json parsed = parse_json_or_discarded(text);
    if (!parsed.is_array()) return;  // also covers text that did not parse (discarded)
    for (const Json& element : parsed) {
        if (!element.is_string()) continue;
        const auto& tag = element.get_ref<const std::string&>();
        if (seen.insert(tag).second) out.push_back(tag);
    }
}

}  // namespace

// Local ["a","b","a"] with remote ["b","c"] gives ["a","b","c"]. The size is checked after
// merging, since two lists within the limit can exceed it together.
std::string merge_tags_json(std::string_view local, std::string_view remote) {
    std::set<std::string> seen;
    Json merged = Json::array();
    append_new_tags(local, seen, merged);
    append_new_tags(remote, seen, merged);
    std::string text = merged.dump();
    enforce_metadata_payload_size("catalog_datasets.tags_json", text);
    return text;
}

// The match is exact, so a status in other letter case or one not listed counts as still running.
bool pipeline_run_status_terminal(std::string_view status) {
    static constexpr std::string_view kTerminal[] = {"failed",    "blocked",    "succeeded",     "cancelled",
                                                     "completed", "dry_run_ok", "stub_completed"};
    for (std::string_view s : kTerminal)
        if (s == status) return true;
    return false;
}

}  // namespace varnoth::memory
