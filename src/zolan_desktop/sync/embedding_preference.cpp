/*
 * Keeps the choice between local and cloud embedding in the knowledge base's metadata and predicts
 * how a set of columns would be routed under it. Writes are checked against the two known values,
 * and reads fall back to local when nothing is stored. The preview combines that choice with the
 * profile's PII tags and only counts columns; it embeds nothing and changes no setting.
 */
#include "sync/embedding_preference.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/quality_store.hpp"

#include <nlohmann/json.hpp>

#include <set>
#include <utility>

namespace varnoth::sync {
namespace {

// Reader and writer share this key; under a new one, choices stored earlier would no longer be
// found and the default would apply.
constexpr std::string_view kPreferenceKey = "embed.provider_preference";

}  // namespace

const memory::RecordSchema<PiiTagInput>& PiiTagInput::schema() {
    // Built once, on the first call, and shared by later ones; C++ makes this initialisation
    // thread-safe.
    static const memory::RecordSchema<PiiTagInput> s(
        "PiiTagInput", memory::KeyStyle::snake_case,
        {{"table_name", &PiiTagInput::table_name}, {"column_name", &PiiTagInput::column_name}});
    return s;
}

PiiTagInput PiiTagInput::from_json(const Json& value) { return memory::record_from_json<PiiTagInput>(value); }

PiiTagInputs PiiTagInputs::from_json(const Json& value) {
    if (!value.is_array()) memory::detail::throw_invalid_type(value, "a sequence");
    PiiTagInputs out;
    for (const Json& column : value) out.columns.push_back(PiiTagInput::from_json(column));
    return out;
}

std::string get_provider_preference(const KnowledgeBase& kb) {
    return kb.meta_get(kPreferenceKey).value_or("local_only");
}

void check_provider_preference(const std::string& preference) {
    if (preference != "local_only" && preference != "prefer_cloud")
        throw InvalidInput("invalid provider preference '" + preference +
                           "' \u2014 must be 'local_only' or 'prefer_cloud'");
}

void set_provider_preference(const KnowledgeBase& kb, const std::string& preference) {
    // The check comes before the write, so a refused value leaves the stored choice as it was.
    check_provider_preference(preference);
    kb.meta_set(kPreferenceKey, preference);
    log::info("zolan_desktop::sync", "embedder provider preference updated preference=" + preference);
}

// "local" and "cloud" always add up to the number of columns, and "pii_forced_local" is a part of
// "local", not an addition. With five columns, two of them tagged, "prefer_cloud" gives local 2,
// cloud 3, forced 2; "local_only" gives local 5, cloud 0, forced 0, as no tag had to force
// anything.
Json preview_routing_for_columns(const KnowledgeBase& kb, const std::string& profile_key,
                                 const std::vector<PiiTagInput>& columns) {
    const std::string preference = get_provider_preference(kb);
    // Names are compared without letter case: a tag on "Users.Phone" covers the column "users.phone",
    // which must not count as free to leave the machine.
    const auto key = [](const std::string& table, const std::string& column) {
        return std::make_pair(text::to_lower(table), text::to_lower(column));
    };
    // A set, so tags that differ only in letter case count as one. The requested columns are not
    // merged: a column listed twice is counted twice, in `pii` as in `total`.
    std::set<std::pair<std::string, std::string>> tagged;
    for (const auto& tag : memory::list_pii_tags(kb, profile_key)) tagged.insert(key(tag.table_name, tag.column_name));
    std::int64_t pii = 0;
    for (const auto& column : columns) pii += tagged.contains(key(column.table_name, column.column_name)) ? 1 : 0;
    const auto total = static_cast<std::int64_t>(columns.size());
    // Only the exact value "prefer_cloud" opens the cloud; any other stored text counts everything
    // as local.
    const bool cloud_allowed = preference == "prefer_cloud";
    return Json{{"local", cloud_allowed ? pii : total},
                {"cloud", cloud_allowed ? total - pii : 0},
                {"pii_forced_local", cloud_allowed ? pii : 0},
                {"preference", preference}};
}

}  // namespace varnoth::sync
