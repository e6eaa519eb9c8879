/*
 * Reads a policy text into three lists and matches a kind, a risk tier and an owner against them.
 * parse_policy_source does the strict reading and throws; compile_policy calls it, turns that
 * exception into a diagnostic and adds checks for blank entries. check_policy works on a document
 * already parsed and does not repeat those checks, so callers that need them must compile first.
 */
#include "proposals/policy_runtime.hpp"

#include "common/ascii_case.hpp"
#include "common/error.hpp"
#include "common/misspelt_keys.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace varnoth::proposals {
namespace {

constexpr const char* kStructName = "PolicyDocument";

// One entry that is not a string fails the whole list, so no rule is dropped silently. An empty
// array is valid.
std::vector<std::string> read_list(const Json& v) {
    if (!v.is_array()) record_reading::invalid_type(v, "a sequence");
    std::vector<std::string> out;
    for (const Json& entry : v) out.push_back(record_reading::read_string(entry));
    return out;
}

PolicyDocument read_document(const Json& doc) {
    PolicyDocument policy;
    // The order must match the field names in the shape below, since both are addressed by the
    // same index; it is also the order of the array form.
    std::vector<std::string>* lists[] = {&policy.deny_kinds, &policy.require_approval_risk_tiers,
                                         &policy.owner_allowlist};
    const record_reading::RecordShape shape{kStructName,
                                            {"denyKinds", "requireApprovalRiskTiers", "ownerAllowlist"},
                                            {false, false, false}};
    if (doc.is_array()) {
        // Missing positions are empty lists.
        if (doc.size() > 3)
            throw InvalidInput("invalid length " + std::to_string(doc.size()) + ", expected fewer elements in array");
        // The size check above keeps i within the three lists. [["export"],["high"]] denies the
        // kind export, asks approval for the tier high and leaves the owner allowlist empty.
        for (std::size_t i = 0; i < doc.size(); ++i) *lists[i] = read_list(doc[i]);
        return policy;
    }
    // Other keys are ignored (the policy panels write maxToolCalls and the like), but a list spelt
    // another way would be left empty: the policy would allow what it was written to deny.
    refuse_misspelt_keys(doc, shape.fields, record_reading::is_repeat_mark);
    record_reading::read_record(doc, shape, [&](std::size_t i, const Json& value) { *lists[i] = read_list(value); });
    return policy;
}

// Entries are trimmed first, so one made only of spaces counts as blank.
bool any_blank(const std::vector<std::string>& entries) {
    return std::any_of(entries.begin(), entries.end(), [](const std::string& e) { return text::trim(e).empty(); });
}

using text::equals_ignoring_ascii_case;

bool contains(const std::vector<std::string>& entries, std::string_view value) {
    return std::find(entries.begin(), entries.end(), value) != entries.end();
}

}  // namespace

// All three keys are written even when their lists are empty, so the array form and the object
// form normalise to the same shape.
Json PolicyDocument::to_json() const {
    return Json{{"denyKinds", deny_kinds},
                {"requireApprovalRiskTiers", require_approval_risk_tiers},
                {"ownerAllowlist", owner_allowlist}};
}

PolicyDocument parse_policy_source(std::string_view source, JsonLimits limits) {
    try {
        return read_document(record_reading::parse_marking_repeated_keys(source, limits));
    } catch (const InvalidInput& e) {
        throw InvalidInput(std::string("policy_parse: invalid json policy source: ") + e.what());
    }
}

PolicyCompileResult compile_policy(std::string_view source, JsonLimits limits) {
    PolicyCompileResult result;
    PolicyDocument policy;
    try {
        policy = parse_policy_source(source, limits);
    } catch (const InvalidInput& e) {
        // ok keeps its initial false on this path.
        result.diagnostics.push_back(e.what());
        result.normalized_policy = Json::object();
        return result;
    }
    if (any_blank(policy.deny_kinds)) result.diagnostics.push_back("deny_kinds contains empty value");
    if (any_blank(policy.require_approval_risk_tiers))
        result.diagnostics.push_back("require_approval_risk_tiers contains empty value");
    // The normalised form is filled in even when blank entries were found, so only ok tells
    // whether the policy compiled.
    result.normalized_policy = policy.to_json();
    result.ok = result.diagnostics.empty();
    return result;
}

PolicyDecision check_policy(const PolicyDocument& policy, std::string_view kind, std::string_view risk_tier,
                            const std::optional<std::string>& owner) {
    // Denials come before the approval tiers: with export denied and tier High listed, an export
    // at risk "high" is denied, while a report at "high" requires approval.
    if (contains(policy.deny_kinds, kind))
        return {"deny", {"kind '" + std::string(kind) + "' denied by policy"}};
    // An empty allowlist restricts nobody; once it has an entry, a missing owner is denied like an
    // unlisted one.
    if (!policy.owner_allowlist.empty() && (!owner || !contains(policy.owner_allowlist, *owner)))
        return {"deny", {"owner not in allowlist"}};
    for (const std::string& tier : policy.require_approval_risk_tiers)
        if (equals_ignoring_ascii_case(tier, risk_tier))
            return {"require_approval", {"risk tier '" + std::string(risk_tier) + "' requires explicit human approval"}};
    // Reached when no rule applies, so a policy with three empty lists allows every action.
    return {"allow", {"allowed by active policy"}};
}

}  // namespace varnoth::proposals
