/*
 * Compares two parsed contracts and works out next version numbers. The comparison first looks at
 * the contract-wide values, then reduces each raw document to a map from path to field and walks
 * the two maps. Each difference goes through one helper that also keeps the overall breaking flag,
 * and the result can be rendered as JSON. The version arithmetic is independent of the comparison.
 */
#include "contracts/contract_diff.hpp"

#include "common/json_optional.hpp"
#include "sql/column_types.hpp"

#include <nlohmann/json.hpp>

#include <array>
#include <limits>

namespace varnoth::contracts {

namespace {

std::string_view kind_name(DiffKind kind) {
    // Indexed by the enumerator's value, so the names must stay in the order of DiffKind; a new
    // kind needs its name at the same position and a larger array size.
    static constexpr std::array<std::string_view, 11> kNames = {
        "field_added",      "field_removed",    "type_changed",   "nullability_tightened",
        "nullability_relaxed", "required_added", "required_removed", "status_changed",
        "version_changed",  "consumption_threshold_changed", "drift_policy_changed"};
    return kNames[static_cast<std::size_t>(kind)];
}

// A member of another JSON type counts as absent, so a malformed document yields fewer values
// instead of an exception.
std::optional<std::string> string_member(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool is_required(const FieldSlice& f) { return f.required.value_or(false); }

}  // namespace

std::map<std::string, FieldSlice> collect_fields(const Json& document) {
    std::map<std::string, FieldSlice> fields;
    // A document that is not an object takes the same exit as one without a schema: no fields,
    // which the diff then sees as an empty side.
    const auto schema = document.is_object() ? document.find("schema") : document.end();
    if (schema == document.end() || !schema->is_array()) return fields;
    for (const Json& object : *schema) {
        if (!object.is_object()) continue;
        const std::optional<std::string> table = string_member(object, "name");
        const auto props = object.find("properties");
        if (props == object.end() || !props->is_array()) continue;
        for (const Json& prop : *props) {
            if (!prop.is_object()) continue;
            const std::optional<std::string> name = string_member(prop, "name");
            // A property without a string name has no path to be compared under, so it is left
            // out.
            if (!name) continue;
            FieldSlice slice;
            slice.logical_type = string_member(prop, "logicalType");
            if (auto r = prop.find("required"); r != prop.end() && r->is_boolean()) slice.required = r->get<bool>();
            // Property "id" of object "orders" is keyed "orders.id"; without an object name the
            // key is just "id".
            fields[table ? *table + "." + *name : *name] = slice;
        }
    }
    return fields;
}

ContractDiff diff_contracts(const OdcsContract& a, const OdcsContract& b) {
    ContractDiff d;
    d.a_version = a.version;
    d.b_version = b.version;
    // Entries must be added through this helper: it keeps has_breaking in step with the list, and
    // once set the flag stays set.
    auto add = [&](std::string path, DiffKind kind, bool breaking, std::optional<std::string> detail = std::nullopt) {
        d.entries.push_back({std::move(path), kind, breaking, std::move(detail)});
        d.has_breaking = d.has_breaking || breaking;
    };
    if (a.version != b.version) add("version", DiffKind::version_changed, false, a.version + " -> " + b.version);
    if (a.status != b.status) add("status", DiffKind::status_changed, false, a.status + " -> " + b.status);
    // The settings are compared as whole JSON values, and the entry carries no detail of which
    // part differs.
    if (a.ext.consumption_threshold_json() != b.ext.consumption_threshold_json())
        add("ext.consumption_threshold", DiffKind::consumption_threshold_changed, false);
    if (a.ext.drift_policy_json() != b.ext.drift_policy_json())
        add("ext.drift_policy", DiffKind::drift_policy_changed, false);

    const auto fa = collect_fields(a.raw);
    const auto fb = collect_fields(b.raw);
    // Old fields come first, in path order. One field can give two entries, for instance a changed
    // type and a new requirement.
    for (const auto& [path, old_field] : fa) {
        auto it = fb.find(path);
        if (it == fb.end()) {
            add(path, DiffKind::field_removed, true);
            continue;
        }
        const FieldSlice& new_field = it->second;
        // A type missing on either side becomes empty and skips the type comparison, so gaining or
        // losing a logicalType alone gives no entry.
        const std::string old_type = old_field.logical_type.value_or("");
        const std::string new_type = new_field.logical_type.value_or("");
        // Another spelling of one type ("integer", "INTEGER", "int4") is no change; a contract
        // names no engine, so the names read as the generic dialect's.
        if (!old_type.empty() && !new_type.empty() &&
            sql::canonical_type(old_type, sql::Dialect::DuckDb) != sql::canonical_type(new_type, sql::Dialect::DuckDb))
            add(path, DiffKind::type_changed, true, old_type + " -> " + new_type);
        // An absent flag counts as not required, so going from absent to an explicit false is no
        // change. Becoming required breaks; ceasing to be required does not.
        if (is_required(new_field) && !is_required(old_field))
            add(path, DiffKind::required_added, true);
        else if (is_required(old_field) && !is_required(new_field))
            add(path, DiffKind::required_removed, false);
    }
    // Only paths new in b are left to report. A renamed field therefore shows up twice: a breaking
    // removal of the old path and a compatible addition of the new one.
    for (const auto& [path, _] : fb)
        if (!fa.contains(path)) add(path, DiffKind::field_added, false);
    return d;
}

Json ContractDiff::to_json() const {
    Json list = Json::array();
    for (const ContractDiffEntry& e : entries) {
        Json entry = Json::object();
        entry["path"] = e.path;
        entry["kind"] = kind_name(e.kind);
        entry["severity"] = e.breaking ? "breaking" : "compatible";
        // The key is present in every entry, as null when there is no detail, so readers need not
        // test for it.
        entry["detail"] = or_null(e.detail);
        list.push_back(std::move(entry));
    }
    Json out = Json::object();
    out["a_version"] = a_version;
    out["b_version"] = b_version;
    out["entries"] = std::move(list);
    out["has_breaking"] = has_breaking;
    return out;
}

BumpKind parse_bump_kind(const std::string& text) {
    if (text == "major") return BumpKind::major;
    if (text == "minor") return BumpKind::minor;
    if (text == "patch") return BumpKind::patch;
    throw InvalidInput("unknown bump kind: " + text);
}

Semver bump(Semver v, BumpKind kind) {
    // Wrapping to 0 would suggest a version lower than the current one.
    constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
    // Only the part about to be raised is tested against the limit. With minor at 4294967295 a
    // minor bump throws, but a major bump still works because it resets minor to 0.
    const std::uint32_t part = kind == BumpKind::major ? v.major : kind == BumpKind::minor ? v.minor : v.patch;
    // Indexed by BumpKind, so the order must match the enum.
    static constexpr const char* kNames[] = {"major", "minor", "patch"};
    if (part == kMax)
        throw InvalidInput("version " + v.to_string() + " has no next " + kNames[static_cast<int>(kind)] + " version");
    // Lower parts restart at 0: 1.4.2 becomes 2.0.0, 1.5.0 or 1.4.3 for major, minor or patch.
    switch (kind) {
    case BumpKind::major: return {v.major + 1, 0, 0};
    case BumpKind::minor: return {v.major, v.minor + 1, 0};
    case BumpKind::patch: return {v.major, v.minor, v.patch + 1};
    }
    // Reached only by a value outside the three enumerators.
    return v;
}

}  // namespace varnoth::contracts
