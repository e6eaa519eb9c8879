#include "workspace_docs/memory_facts.hpp"

#include "common/error.hpp"
#include "memory/workspace_docs_store.hpp"

namespace varnoth {
namespace {

void check_scope_writable(const std::string& scope, WriteOrigin origin) {
    if (scope == kGovernanceScope && origin != WriteOrigin::page)
        throw InvalidInput("The governance scope can only be changed from the app itself, not by " +
                           std::string(write_origin_name(origin)));
}

}  // namespace

const memory::RecordSchema<MemoryFactInput>& MemoryFactInput::schema() {
    using R = MemoryFactInput;
    static const memory::RecordSchema<R> s("WorkspaceMemoryFactUpsertInput", memory::KeyStyle::camel_case,
                                           {
                                               {"scope", &R::scope},
                                               {"key", &R::key},
                                               {"value_text", &R::value_text},
                                               {"decided_by", &R::decided_by},
                                               {"evidence_json", &R::evidence_json},
                                               {"expires_at", &R::expires_at},
                                           });
    return s;
}

MemoryFactInput MemoryFactInput::from_json(const Json& value) { return memory::record_from_json<MemoryFactInput>(value); }

memory::WorkspaceMemoryFactRow upsert_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id,
                                                  const MemoryFactInput& input, WriteOrigin origin) {
    const std::string scope = input.scope.value_or("default");
    check_scope_writable(scope, origin);
    // Finalizing a promotion opens on this evidence, so only the approval path may write it.
    if (scope == kDqGateEvidenceScope)
        throw InvalidInput("The dq_gate_evidence scope is written only by approving a dq_gate proposal");
    return memory::upsert_workspace_memory_fact(kb, workspace_id, scope, input.key, input.value_text,
                                                input.decided_by, input.evidence_json.value_or("{}"),
                                                input.expires_at);
}

bool delete_memory_fact(const KnowledgeBase& kb, const std::string& workspace_id, std::int64_t id,
                        WriteOrigin origin) {
    if (origin != WriteOrigin::page)
        if (auto fact = memory::get_workspace_memory_fact_by_id(kb, workspace_id, id))
            check_scope_writable(fact->scope, origin);
    return memory::delete_workspace_memory_fact(kb, workspace_id, id);
}

}  // namespace varnoth
