// Writing workspace memory facts on behalf of a caller. The governance scope holds the local
// role that approvals check, so only the user, through the app itself, may change it. The
// data-quality gate's evidence is written only by approving a dq_gate proposal, never here.
#pragma once
#include "memory/rows/preferences_rows.hpp"
#include "workspace_docs/write_origin.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth {

class KnowledgeBase;

inline constexpr const char* kGovernanceScope = "governance";
inline constexpr const char* kDqGateEvidenceScope = "dq_gate_evidence";

// The argument object of a fact upsert; camelCase keys, unknown keys ignored.
struct MemoryFactInput {
    std::optional<std::string> scope;  // "default" when absent
    std::string key;
    std::string value_text;
    std::optional<std::string> decided_by;
    std::optional<std::string> evidence_json;  // "{}" when absent; not checked as JSON
    std::optional<std::string> expires_at;     // stored only, never applied

    static const memory::RecordSchema<MemoryFactInput>& schema();
    static MemoryFactInput from_json(const Json& value);
};

// Applies the defaults and upserts; refuses the governance scope for every origin but the page,
// and the gate evidence scope for every origin.
memory::WorkspaceMemoryFactRow upsert_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id,
                                                  const MemoryFactInput& input, WriteOrigin origin);

// True when a fact of the workspace was deleted; a governance fact is refused for every origin
// but the page.
bool delete_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id,
                        WriteOrigin origin);

}  // namespace varnoth
