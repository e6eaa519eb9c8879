// Schema changes proposed for an open-table-format step: classified compatible or breaking, and
// held for a person's decision.
#pragma once
#include "common/json.hpp"
#include "memory/rows/pipeline_spec_rows.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::pipeline {

struct SchemaEvolutionResult {
    bool breaking = false;
    Json diff_summary;  // {"table_format", "ops": [{"op", "note"}], "raw_op_count"}
    std::vector<std::string> blockers;

    Json to_json() const;
};

// Pure: no failure, no side effect. What it cannot read (no "ops" array, an operation without an
// "op" text, a word no rule of the format knows) is a blocker, so breaking: it waits for a person.
SchemaEvolutionResult classify_schema_proposal(const std::string& table_format, const Json& proposal);

struct SchemaChangeProposal {
    std::string pipeline_id;
    std::string step_id;
    std::string table_format;
    std::string proposal_json;
};
memory::SchemaChangeRequestRow propose_schema_change(const KnowledgeBase& kb, const SchemaChangeProposal& proposal);
memory::SchemaChangeRequestRow approve_schema_change(const KnowledgeBase& kb, const std::string& request_id,
                                                     const std::optional<std::string>& actor);
// Recorded as "{actor}: {reason}", the one given, or "rejected".
memory::SchemaChangeRequestRow reject_schema_change(const KnowledgeBase& kb, const std::string& request_id,
                                                    const std::optional<std::string>& reason,
                                                    const std::optional<std::string>& actor);

}  // namespace varnoth::pipeline
