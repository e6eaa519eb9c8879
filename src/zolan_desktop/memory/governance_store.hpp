// Governance records: policy tags and their dataset assignments, masking transforms and access
// grants. They are records only: nothing in the system applies or enforces them. List limits go
// to SQL unchanged (0 is none, a negative value is all).
#pragma once
#include "memory/rows/governance_rows.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

// A name held by another tag fails on the table's uniqueness and changes nothing. To create, an id
// another tag holds is refused (taken_id.hpp).
GovernancePolicyTagRow upsert_policy_tag(const KnowledgeBase& kb, const std::string& tag_id, const std::string& name,
                                         const std::optional<std::string>& description,
                                         SaveMode mode = SaveMode::upsert);
std::vector<GovernancePolicyTagRow> list_policy_tags(const KnowledgeBase& kb, std::int64_t limit);

// An exact repeat is skipped; whole-dataset assignments (no column) never collide.
void assign_dataset_policy_tag(const KnowledgeBase& kb, const std::string& dataset_id, const std::string& tag_id,
                               const std::optional<std::string>& column_name);
// Newest first; with no dataset id, every assignment.
std::vector<DatasetPolicyTagAssignmentRow> list_dataset_policy_tags(const KnowledgeBase& kb,
                                                                    const std::optional<std::string>& dataset_id);

struct MaskingTransformInput {
    std::string transform_id;
    std::string name;
    std::string technique;
    std::string config_json;
    std::optional<std::string> pipeline_id;
};
MaskingTransformRow upsert_masking_transform(const KnowledgeBase& kb, const MaskingTransformInput& input);
std::vector<MaskingTransformRow> list_masking_transforms(const KnowledgeBase& kb, std::int64_t limit);

struct AclGrantInput {
    std::string grant_id;
    std::string scope;
    std::string scope_id;
    std::string principal;
    std::string level;
};
AclGrantRow upsert_acl_grant(const KnowledgeBase& kb, const AclGrantInput& input);
// By scope and scope id, by scope alone, or all; a scope id without a scope is ignored.
std::vector<AclGrantRow> list_acl_grants(const KnowledgeBase& kb, const std::optional<std::string>& scope,
                                         const std::optional<std::string>& scope_id);

}  // namespace memory
}  // namespace varnoth
