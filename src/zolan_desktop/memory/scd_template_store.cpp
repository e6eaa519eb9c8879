/*
 * Saves, lists and deletes templates stored as JSON text under an id. A save checks the size,
 * writes, and then reads the row back on the same connection, so the caller gets the timestamp the
 * database assigned.
 */
#include "memory/scd_template_store.hpp"

#include "common/error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/stored_values.hpp"
#include "memory/workspace_docs_store.hpp"

#include <algorithm>

namespace varnoth::memory {

ScdTemplateRow upsert_scd_template(const KnowledgeBase& kb, const std::string& template_id, const std::string& name,
                                   const std::string& normalized_template_json) {
    // Checked before a connection is borrowed, so a refused document writes nothing.
    enforce_metadata_payload_size("scd_templates.template_json", normalized_template_json);
    auto conn = kb.acquire();
    conn->execute("INSERT INTO scd_templates (template_id, name, template_json) VALUES (?1, ?2, ?3) "
                  "ON CONFLICT(template_id) DO UPDATE SET name = excluded.name, "
                  "template_json = excluded.template_json, updated_at = CURRENT_TIMESTAMP",
                  {template_id, name, normalized_template_json});
    auto rows = conn->query("SELECT template_id, name, template_json, updated_at FROM scd_templates "
                            "WHERE template_id = ?1",
                            {template_id});
    // The write and this read are separate statements, so a delete from another connection in
    // between can leave no row to return.
    if (!rows.next()) throw Error(kNoRowsMessage);
    return read_record<ScdTemplateRow>(rows);
}

// The limit is forced into 1 to 500: 0 gives at most one row, 9000 at most 500.
std::vector<ScdTemplateRow> list_scd_templates(const KnowledgeBase& kb, std::int64_t limit) {
    auto conn = kb.acquire();
    auto rows = conn->query("SELECT template_id, name, template_json, updated_at FROM scd_templates "
                            "ORDER BY updated_at DESC LIMIT ?1",
                            {std::clamp<std::int64_t>(limit, 1, 500)});
    return read_records<ScdTemplateRow>(rows);
}

// False means no template had this id.
bool delete_scd_template(const KnowledgeBase& kb, const std::string& template_id) {
    return kb.acquire()->execute("DELETE FROM scd_templates WHERE template_id = ?1", {template_id}) > 0;
}

}  // namespace varnoth::memory
