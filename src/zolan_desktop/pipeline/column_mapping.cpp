/*
 * Reads the columns a contract promises, proposes a source column for each of them, and checks a
 * finished mapping against them. extract_target_columns supplies the target list that both
 * suggest_mappings and validate_mapping take as input. Suggestions try an exact name first and the
 * canonical form second, while validation compares target names exactly, case included. The
 * functions keep no state and report problems in their results.
 */
#include "pipeline/column_mapping.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <unordered_set>

#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "pipeline/json_values.hpp"

namespace varnoth::pipeline {
namespace {

// Confidence is 1.0 for an exact match, 0.9 for a canonical one and 0.0 for none. A source is not
// used up by a match, so "Customer ID" can be suggested for both customer_id and CustomerId.
MappingSuggestion suggestion_for(const std::vector<std::string>& sources, const TargetColumn& target) {
    MappingSuggestion out{.tgt = target.name, .cast = target.logical_type, .nullable = !target.required};
    if (std::find(sources.begin(), sources.end(), target.name) != sources.end()) {
        out.src = target.name;
        out.confidence = 1.0;
        out.rationale = "exact name match";
        return out;
    }
    const std::string canonical = canonical_column_name(target.name);
    // A name without ASCII letters or digits has an empty canonical form. Without this check it
    // would match the first source that is equally empty, such as "---" with "__".
    if (!canonical.empty()) {
        for (const auto& source : sources) {
            // The first source in list order wins when several share the canonical form.
            if (canonical_column_name(source) != canonical) continue;
            out.src = source;
            out.expr = source;
            out.confidence = 0.9;
            out.rationale = "canonical-name match (" + source + " \u2192 " + target.name + ")";
            return out;
        }
    }
    out.rationale = "no source match";
    return out;
}

}  // namespace

Json to_json(const MappingSuggestion& s) {
    Json out = Json::object();
    out["src"] = s.src;
    out["tgt"] = s.tgt;
    out["expr"] = or_null(s.expr);
    out["cast"] = or_null(s.cast);
    out["nullable"] = s.nullable;
    out["confidence"] = s.confidence;
    out["rationale"] = s.rationale;
    return out;
}

Json to_json(const MappingValidation& v) {
    Json out = Json::object();
    out["ok"] = v.ok;
    out["errors"] = v.errors;
    out["warnings"] = v.warnings;
    return out;
}

std::vector<TargetColumn> extract_target_columns(std::string_view odcs_json) {
    std::vector<TargetColumn> out;
    Json doc;
    try {
        doc = parse_json_text(odcs_json);
    } catch (const JsonSyntaxError&) {
        return out;  // an unreadable contract promises no columns
    }
    const Json* schema = member(doc, "schema");
    if (!schema || !schema->is_array()) return out;
    // Columns of all tables go into one flat list without their table, so a name used in two
    // tables appears twice. A property without a text name is skipped; a type or required flag of
    // the wrong JSON type leaves the default.
    for (const Json& table : *schema) {
        const Json* properties = member(table, "properties");
        if (!properties || !properties->is_array()) continue;
        for (const Json& property : *properties) {
            const Json* name = member(property, "name");
            if (!name || !name->is_string()) continue;
            TargetColumn column{.name = name->get<std::string>()};
            if (const Json* type = member(property, "logicalType"); type && type->is_string())
                column.logical_type = type->get<std::string>();
            if (const Json* required = member(property, "required"); required && required->is_boolean())
                column.required = required->get<bool>();
            out.push_back(std::move(column));
        }
    }
    return out;
}

std::string canonical_column_name(std::string_view name) {
    std::string out;
    // Works on bytes with fixed ranges, so the locale has no influence and each byte of a
    // non-ASCII letter is dropped: "Größe" becomes "gre".
    for (char c : name) {
        if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out += c;
    }
    return out;
}

std::vector<MappingSuggestion> suggest_mappings(const std::vector<std::string>& source_columns,
                                                const std::vector<TargetColumn>& targets) {
    std::vector<MappingSuggestion> out;
    for (const auto& target : targets) out.push_back(suggestion_for(source_columns, target));
    return out;
}

MappingValidation validate_mapping(const std::vector<ColumnMappingInput>& mapping,
                                   const std::vector<TargetColumn>& targets) {
    // An unknown target is only a warning; errors alone decide `ok`. Their order is fixed:
    // unmapped required columns, then faulty entries, then duplicates.
    MappingValidation out;
    std::unordered_set<std::string> defined, mapped;
    for (const auto& target : targets) defined.insert(target.name);
    for (const auto& entry : mapping) {
        mapped.insert(entry.tgt);
        if (!defined.count(entry.tgt))
            out.warnings.push_back("target column `" + entry.tgt + "` is not defined in the contract schema");
    }
    for (const auto& target : targets)
        if (target.required && !mapped.count(target.name))
            out.errors.push_back("required target column `" + target.name + "` is not mapped");
    for (size_t i = 0; i < mapping.size(); ++i) {
        const auto& entry = mapping[i];
        const bool no_expr = !entry.expr || text::trim(*entry.expr).empty();
        // An entry needs a source or an expression, and blanks count as neither. The index in the
        // message starts at 0.
        if (text::trim(entry.src).empty() && no_expr)
            out.errors.push_back("entry " + std::to_string(i) + ": `src` is empty and `expr` is not provided");
        if (text::trim(entry.tgt).empty()) out.errors.push_back("entry " + std::to_string(i) + ": `tgt` is empty");
    }
    std::unordered_set<std::string> seen;
    for (const auto& entry : mapping)
        if (!seen.insert(entry.tgt).second)
            out.errors.push_back("target column `" + entry.tgt + "` is mapped more than once");
    out.ok = out.errors.empty();
    return out;
}

}  // namespace varnoth::pipeline
