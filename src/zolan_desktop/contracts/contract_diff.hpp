// Field-by-field comparison of two contracts, each difference breaking or compatible for the
// data's consumers, and the next semantic version of a contract.
#pragma once
#include "common/json.hpp"
#include "contracts/odcs_contract.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::contracts {

struct FieldSlice {
    std::optional<std::string> logical_type;
    std::optional<bool> required;
};

// "schema.property" (or the bare property name when its schema object has no string name) to
// what is compared of it; the last property of a path wins.
std::map<std::string, FieldSlice> collect_fields(const Json& document);

enum class DiffKind {
    field_added,
    field_removed,
    type_changed,
    nullability_tightened,
    nullability_relaxed,
    required_added,
    required_removed,
    status_changed,
    version_changed,
    consumption_threshold_changed,
    drift_policy_changed,
};

struct ContractDiffEntry {
    std::string path;
    DiffKind kind;
    bool breaking = false;
    std::optional<std::string> detail;
};

struct ContractDiff {
    std::string a_version;
    std::string b_version;
    std::vector<ContractDiffEntry> entries;
    bool has_breaking = false;

    Json to_json() const;
};

// a is the old side, b the new one.
ContractDiff diff_contracts(const OdcsContract& a, const OdcsContract& b);

enum class BumpKind { major, minor, patch };

// "major", "minor" or "patch" exactly; otherwise InvalidInput "unknown bump kind: {}".
BumpKind parse_bump_kind(const std::string& text);
Semver bump(Semver from, BumpKind kind);

}  // namespace varnoth::contracts
