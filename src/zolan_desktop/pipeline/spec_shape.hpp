// The identifiers a spec document names (source datasets, target dataset, default connection),
// checked with the catalog's identifier rules and reported as issues; and the one catalog read
// the spec checks make: a dataset's stored layer.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "catalog/identifiers.hpp"
#include "common/json.hpp"

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

enum class SpecIssueSeverity { Error, Warning, Info };

struct SpecIssue {
    SpecIssueSeverity severity = SpecIssueSeverity::Error;
    std::string code;
    std::string message;
    std::optional<std::string> path;
};

struct SpecValidation {
    std::vector<SpecIssue> issues;

    void push_error(std::string code, std::string path, std::string message);
    void push_warning(std::string code, std::string path, std::string message);
    bool has_errors() const;
    // "code: message" of every issue, joined with "; ".
    std::string summary() const;
};

Json to_json(const SpecIssue& issue);
Json to_json(const SpecValidation& validation);

// Reads whatever document it is given; never fails.
SpecValidation validate_spec_shape(const Json& spec);

// The dataset's stored layer; nullopt for an unknown dataset or a layer text that does not parse.
// Store errors pass through.
std::optional<catalog::LakeLayer> fetch_layer(const KnowledgeBase& kb, const std::string& dataset_id);

}  // namespace varnoth::pipeline
