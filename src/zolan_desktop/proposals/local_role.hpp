// The local role that guards approvals: the memory fact governance/local_rbac_role of the active
// workspace. No fact means owner; a value that names no role means viewer, so an unreadable or
// mistyped role never grants more than it says.
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::proposals {

enum class LocalRole { viewer, editor, approver, owner };

// From the fact's value_text (lower-cased, then trimmed); nullopt is "no fact".
LocalRole local_role_from_fact(const std::optional<std::string>& value_text);

LocalRole read_local_role(const KnowledgeBase& kb, const std::string& workspace_id);

// Reads the workspace's role and fails with the refusal text when it may not approve `kind`.
void require_approval_right(const KnowledgeBase& kb, const std::string& workspace_id, std::string_view kind);

}  // namespace varnoth::proposals
