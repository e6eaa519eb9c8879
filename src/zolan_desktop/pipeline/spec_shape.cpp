/*
 * Collects identifier problems of a spec document as a list of issues instead of stopping at the
 * first. Each identifier is tested by constructing the catalog's own type from it and turning the
 * PrimitiveError it may throw into an issue. The issues can be asked for errors, joined into one
 * line of text or written as JSON, which lets the same result serve a save that must refuse and an
 * editor that must show. The layer lookup is separate and is the only part here that reads the
 * store.
 */
#include "pipeline/spec_shape.hpp"

#include <nlohmann/json.hpp>

#include "memory/knowledge_base.hpp"
#include "pipeline/json_values.hpp"

namespace varnoth::pipeline {
namespace {

std::string_view severity_text(SpecIssueSeverity severity) {
    switch (severity) {
        case SpecIssueSeverity::Error: return "error";
        case SpecIssueSeverity::Warning: return "warning";
        case SpecIssueSeverity::Info: return "info";
    }
    // Reached only by a value outside the enumerators; it gives every path a return value.
    return "error";
}

// A non-empty text member checked as an identifier of type Id.
template <class Id>
void check_identifier(const Json& spec, const char* key, const char* code, SpecValidation& out) {
    const Json* value = member(spec, key);
    // An absent, non-text or empty member is passed over without an issue, so these identifiers
    // are optional.
    if (!value || !value->is_string() || value->get_ref<const std::string&>().empty()) return;
    try {
        // Built only for the check in its constructor; the object itself is dropped.
        Id checked(value->get_ref<const std::string&>());
    } catch (const catalog::PrimitiveError& e) {
        out.push_error(code, key, e.what());
    }
}

}  // namespace

void SpecValidation::push_error(std::string code, std::string path, std::string message) {
    // The parameters run code, path, message, but the struct holds code, message, path. Both are
    // strings, so a mix-up here would still compile.
    issues.push_back({SpecIssueSeverity::Error, std::move(code), std::move(message), std::move(path)});
}

void SpecValidation::push_warning(std::string code, std::string path, std::string message) {
    issues.push_back({SpecIssueSeverity::Warning, std::move(code), std::move(message), std::move(path)});
}

// Warnings and infos do not count, so a list that is not empty can still pass.
bool SpecValidation::has_errors() const {
    for (const auto& issue : issues)
        if (issue.severity == SpecIssueSeverity::Error) return true;
    return false;
}

std::string SpecValidation::summary() const {
    std::string out;
    // Two issues give "code1: text1; code2: text2", and an empty list gives an empty string.
    // Severity and path are left out, so warnings would read like errors here.
    for (const auto& issue : issues) out += (out.empty() ? "" : "; ") + issue.code + ": " + issue.message;
    return out;
}

Json to_json(const SpecIssue& issue) {
    Json out = Json::object();
    out["severity"] = severity_text(issue.severity);
    out["code"] = issue.code;
    out["message"] = issue.message;
    out["path"] = or_null(issue.path);
    return out;
}

Json to_json(const SpecValidation& validation) {
    Json issues = Json::array();
    for (const auto& issue : validation.issues) issues.push_back(to_json(issue));
    Json out = Json::object();
    out["issues"] = std::move(issues);
    return out;
}

SpecValidation validate_spec_shape(const Json& spec) {
    SpecValidation out;
    if (const Json* sources = member(spec, "source_dataset_ids"); sources && sources->is_array()) {
        for (size_t i = 0; i < sources->size(); ++i) {
            const std::string path = "source_dataset_ids[" + std::to_string(i) + "]";
            const Json& item = (*sources)[i];
            if (!item.is_string()) {
                out.push_error("source_dataset_id.not_string", path, path + " must be a string");
                // Needed before the reference below is taken, as nlohmann's get_ref throws a type
                // error of its own on a value that is not a string.
                continue;
            }
            try {
                // Unlike the single identifiers below, an empty entry is not skipped but is put to
                // the catalog's rules.
                catalog::DatasetId checked(item.get_ref<const std::string&>());
            } catch (const catalog::PrimitiveError& e) {
                out.push_error("source_dataset_id.invalid", path, e.what());
            }
        }
    }
    check_identifier<catalog::DatasetId>(spec, "target_dataset_id", "target_dataset_id.invalid", out);
    check_identifier<catalog::ConnectionId>(spec, "default_connection_id", "default_connection_id.invalid", out);
    return out;
}

std::optional<catalog::LakeLayer> fetch_layer(const KnowledgeBase& kb, const std::string& dataset_id) {
    auto conn = kb.acquire();
    const auto layer = conn->query_text("SELECT layer FROM catalog_datasets WHERE dataset_id = ?1", {dataset_id});
    // Callers get the same nullopt for a missing dataset and for an unreadable layer, and cannot
    // tell the two apart.
    if (!layer) return std::nullopt;
    try {
        return catalog::parse_lake_layer(*layer);
    } catch (const catalog::PrimitiveError&) {
        return std::nullopt;
    }
}

}  // namespace varnoth::pipeline
