// Sink profiles: where the workbench materializes data, one of them the default.
#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/catalog_store.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"

#include <algorithm>

namespace varnoth::memory {
namespace {

// A literal macro, so that it joins the SQL text around it at compile time; each SELECT that fills
// a SinkProfileRow shares it and so reads the same columns.
#define PROFILE_COLUMNS \
    "profile_id, name, is_default, landing_prefix, curated_prefix, credentials_ref, options_json, created_at, updated_at"

}  // namespace

// Both prefixes are trimmed only for the emptiness test and are stored as given. These checks and
// the size check come before a connection is taken, so refused input writes nothing.
SinkProfileRow upsert_sink_profile(const KnowledgeBase& kb, const SinkProfileInput& in) {
    if (text::trim(in.landing_prefix).empty()) throw InvalidInput("sink profile landing_prefix cannot be empty");
    if (text::trim(in.curated_prefix).empty()) throw InvalidInput("sink profile curated_prefix cannot be empty");
    enforce_metadata_payload_size("sink_profiles.options_json", in.options_json);
    // An absent is_default is bound as NULL. COALESCE turns that into 0 for a new profile and into
    // the stored flag for an existing one, so an update that leaves the flag out keeps the default
    // as it was.
    const std::optional<std::int64_t> flag =
        in.is_default ? std::optional<std::int64_t>(*in.is_default ? 1 : 0) : std::nullopt;
    auto conn = kb.acquire();
    {
        Transaction tx(*conn);
        // Clears the old default in the same transaction as the write below, so the two take
        // effect together. With A as default, saving B with true leaves only B flagged; saving A
        // again clears its flag here and sets it back to 1 below.
        if (in.is_default.value_or(false)) conn->execute("UPDATE sink_profiles SET is_default = 0 WHERE is_default <> 0");
        conn->execute("INSERT INTO sink_profiles (profile_id, name, is_default, landing_prefix, curated_prefix, "
                      "credentials_ref, options_json) VALUES (?1, ?2, COALESCE(?3, 0), ?4, ?5, ?6, ?7) "
                      "ON CONFLICT(profile_id) DO UPDATE SET name = excluded.name, "
                      "is_default = COALESCE(?3, sink_profiles.is_default), "
                      "landing_prefix = excluded.landing_prefix, curated_prefix = excluded.curated_prefix, "
                      "credentials_ref = excluded.credentials_ref, options_json = excluded.options_json, "
                      "updated_at = CURRENT_TIMESTAMP",
                      {in.profile_id, in.name, flag, in.landing_prefix, in.curated_prefix,
                       in.credentials_ref, in.options_json});
        tx.commit();
    }
    // Reads the row back after the commit, because created_at, updated_at and a flag that was left
    // out are settled by the database.
    auto rows = conn->query("SELECT " PROFILE_COLUMNS " FROM sink_profiles WHERE profile_id = ?1", {in.profile_id});
    return read_required_record<SinkProfileRow>(rows);
}

std::vector<SinkProfileRow> list_sink_profiles(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // The flag sorts descending, so the default profile comes first. A limit of 0 or less becomes
    // 1, and 5000 becomes 1000.
    auto rows = conn->query("SELECT " PROFILE_COLUMNS
                            " FROM sink_profiles ORDER BY is_default DESC, updated_at DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 1000)});
    return read_records<SinkProfileRow>(rows);
}

std::optional<SinkProfileRow> get_sink_profile(const KnowledgeBase& kb, const std::string& profile_id) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " PROFILE_COLUMNS " FROM sink_profiles WHERE profile_id = ?1", {profile_id});
    return read_first_record<SinkProfileRow>(rows);
}

std::optional<SinkProfileRow> get_default_sink_profile(const KnowledgeBase& kb) {
    auto conn = kb.acquire();
    // Should several rows carry the flag, the one updated last wins; with none flagged the result
    // is empty.
    auto rows = conn->query("SELECT " PROFILE_COLUMNS
                            " FROM sink_profiles WHERE is_default <> 0 ORDER BY updated_at DESC LIMIT 1");
    return read_first_record<SinkProfileRow>(rows);
}

}  // namespace varnoth::memory
