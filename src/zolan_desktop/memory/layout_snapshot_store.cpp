// Approved dashboards and their immutable layout snapshots. The approval, the dashboard row and
// the snapshot row are written in one transaction.
#include "common/crypto.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::memory {
namespace {

// A macro and not a constant, so that the compiler joins it with the neighbouring SQL literals.
// Both snapshot reads use it and so map the same columns.
#define SNAPSHOT_COLUMNS "snapshot_id, spec_hash, configuration, recipe_json, proposal_id, dashboard_id, created_at"

struct DashboardMeta {
    std::string name = "Approved dashboard";
    std::optional<std::string> description;
    std::int64_t widget_count = 0;
};

// Malformed JSON throws out of here, which stops the approval before anything is written. A
// wrongly typed field is ignored and its default stays. For example, two entries in widgets and a
// meta name of "  Sales " give count 2 and name "Sales", while a blank name keeps "Approved
// dashboard".
DashboardMeta read_meta(const std::string& configuration) {
    DashboardMeta meta;
    const Json doc = parse_json_text(configuration);
    if (auto w = doc.find("widgets"); w != doc.end() && w->is_array()) meta.widget_count = std::ssize(*w);
    auto m = doc.find("meta");
    if (m == doc.end() || !m->is_object()) return meta;
    if (auto n = m->find("name"); n != m->end() && n->is_string()) {
        std::string trimmed(text::trim(n->get_ref<const std::string&>()));
        if (!trimmed.empty()) meta.name = std::move(trimmed);
    }
    if (auto d = m->find("description"); d != m->end() && d->is_string()) meta.description = d->get<std::string>();
    return meta;
}

}  // namespace

DashboardApproval finalize_dashboard_spec_approval(const KnowledgeBase& kb, std::int64_t proposal_id,
                                                   std::int64_t revision_index, const std::string& configuration,
                                                   const std::string& snapshot_id,
                                                   const std::optional<std::string>& decided_by) {
    enforce_metadata_payload_size("dashboards.configuration", configuration);
    // The hash covers the exact bytes, so the same document with different spacing gets a
    // different hash.
    const std::string spec_hash = crypto::sha256_hex(configuration);
    const DashboardMeta meta = read_meta(configuration);
    const std::string recipe = Json{{"proposalId", proposal_id},
                                    {"revisionIndex", revision_index},
                                    {"specHash", spec_hash},
                                    {"widgetCount", meta.widget_count}}
                                   .dump();
    enforce_metadata_payload_size("layout_snapshots.recipe_json", recipe);

    DashboardApproval out;
    out.snapshot_id = snapshot_id;
    {
        // The enclosing block ends the loan of this connection before the proposal is read again
        // through the knowledge base below.
        auto conn = kb.acquire();
        Transaction tx(*conn);
        // Comes before both inserts, so if the status change throws, for instance, neither row is
        // attempted.
        write_unified_proposal_status(*conn, proposal_id, "approved", {decided_by, std::nullopt, std::nullopt},
                                      /*only_from_pending=*/true, revision_index);
        conn->execute("INSERT INTO dashboards (name, description, configuration) VALUES (?1, ?2, ?3)",
                      {meta.name, meta.description, configuration});
        // Must be read before the snapshot insert, on the same connection, because that insert
        // replaces the last rowid.
        out.dashboard_id = conn->last_insert_rowid();
        conn->execute("INSERT INTO layout_snapshots "
                      "(snapshot_id, spec_hash, configuration, recipe_json, proposal_id, dashboard_id) "
                      "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                      {snapshot_id, spec_hash, configuration, recipe, proposal_id, out.dashboard_id});
        tx.commit();
    }
    // Read after the commit so that the result shows the stored state. An exception from here on
    // does not undo the approval.
    auto row = get_unified_proposal(kb, proposal_id);
    if (!row) throw Error("unified proposal missing after approval");
    out.proposal = *row;
    return out;
}

std::vector<LayoutSnapshotRow> list_layout_snapshots(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    // The limit is clamped, so 0 or -5 asks for one row and 9000 for 500. datetime() compares
    // whole seconds; snapshots from the same second are ordered by rowid, the later insert first.
    auto rows = conn->query("SELECT " SNAPSHOT_COLUMNS " FROM layout_snapshots "
                            "ORDER BY datetime(created_at) DESC, rowid DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 500)});
    return read_records<LayoutSnapshotRow>(rows);
}

// The size check comes before a connection is borrowed, so an oversized id never reaches the
// query. An unknown id gives nothing.
std::optional<LayoutSnapshotRow> get_layout_snapshot(const KnowledgeBase& kb, const std::string& snapshot_id) {
    enforce_metadata_payload_size("layout_snapshots.lookup_id", snapshot_id);
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT " SNAPSHOT_COLUMNS " FROM layout_snapshots WHERE snapshot_id = ?1", {snapshot_id});
    if (!rows.next()) return std::nullopt;
    return read_record<LayoutSnapshotRow>(rows);
}

}  // namespace varnoth::memory
