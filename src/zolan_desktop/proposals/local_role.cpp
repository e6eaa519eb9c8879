/*
 * Guards approvals by reading one memory fact on each check and mapping its text to a role. A
 * refusal is a thrown Error, so a plain return is the permission. Viewers are refused for every
 * kind, editors for three kinds, approvers and owners for none.
 */
#include "proposals/local_role.hpp"

#include "common/error.hpp"
#include "common/unicode_text.hpp"
#include "memory/workspace_docs_store.hpp"
#include "workspace_docs/memory_facts.hpp"

namespace varnoth::proposals {

LocalRole local_role_from_fact(const std::optional<std::string>& value_text) {
    if (!value_text) return LocalRole::owner;
    // The lowered text needs its own variable because role is only a view; " Editor " ends up as
    // "editor".
    const std::string lowered = text::to_lower(text::lossy_utf8(*value_text));
    const std::string_view role = text::trim(lowered);
    if (role == "editor") return LocalRole::editor;
    if (role == "approver") return LocalRole::approver;
    if (role == "owner") return LocalRole::owner;
    return LocalRole::viewer;
}

LocalRole read_local_role(const KnowledgeBase& kb, const std::string& workspace_id) {
    auto fact = memory::get_workspace_memory_fact(kb, workspace_id, kGovernanceScope, "local_rbac_role");
    // A stored but empty value differs from a missing fact: it gives viewer, not owner.
    return local_role_from_fact(fact ? std::optional<std::string>(fact->value_text) : std::nullopt);
}

void require_approval_right(const KnowledgeBase& kb, const std::string& workspace_id, std::string_view kind) {
    switch (read_local_role(kb, workspace_id)) {
        case LocalRole::viewer:
            throw Error("Local RBAC: role is viewer \u2014 approving unified proposals is blocked.");
        case LocalRole::editor:
            // The match is exact, and a kind not listed here is open to editors.
            if (kind == "mapping_spec" || kind == "publish_embed" || kind == "lake_provision")
                throw Error("Local RBAC: editors may not approve lake_provision, publish_embed, or mapping_spec "
                            "proposals.");
            return;
        case LocalRole::approver:
        case LocalRole::owner:
            return;
    }
}

}  // namespace varnoth::proposals
