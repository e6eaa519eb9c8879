// Reference checks between the records of a loaded workspace. Never fails; issues of either
// severity are reported, not raised.
#pragma once
#include "zolan_index/loader/workspace_loader.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnoth::zolan_index::validate {

enum class Severity { error, warning };

struct ValidationIssue {
    Severity severity = Severity::error;
    std::string kind;
    std::string name;
    std::string code;
    std::string message;
};

struct ValidationReport {
    std::vector<ValidationIssue> issues;
    nlohmann::ordered_json to_json() const;
};

ValidationReport validate(const loader::Workspace& workspace);

}  // namespace varnoth::zolan_index::validate
