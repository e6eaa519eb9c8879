// The data-quality rule store. Rule texts are normalised by the caller
// (pipeline::normalize_dq_rule_payload) before they reach it.
#pragma once
#include "memory/rows/pipeline_run_rows.hpp"
#include "memory/rows/pipeline_spec_rows.hpp"
#include "memory/taken_id.hpp"

#include <cstdint>
#include <optional>
#include <vector>

#include <string>

namespace varnoth {

class KnowledgeBase;

namespace memory {

class Connection;

// Inserts the rule or replaces its name, text and severity (updated_at moves, stamped as an edit
// (sync_stamps.hpp); the contract binding columns stay), on a connection whose transaction the caller may hold, and reads it back.
// The text over the payload limit fails as "dq_rules.rule_json" before anything is written.
DqRuleRow upsert_dq_rule(Connection& conn, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity);
// To create, an id another rule holds is refused (taken_id.hpp).
DqRuleRow upsert_dq_rule(const KnowledgeBase& kb, const std::string& rule_id, const std::string& name,
                         const std::string& normalized_rule_json, const std::string& severity,
                         SaveMode mode = SaveMode::upsert);

std::optional<DqRuleRow> get_dq_rule(Connection& conn, const std::string& rule_id);

// Newest updated_at first; limit clamped to 1..1000.
std::vector<DqRuleRow> list_dq_rules(const KnowledgeBase& kb, std::int64_t limit);
bool delete_dq_rule(const KnowledgeBase& kb, const std::string& rule_id);

// The report rows of a run, oldest id first.
std::vector<DqRunReportRow> list_dq_run_reports(const KnowledgeBase& kb, const std::string& run_id);
void delete_dq_run_reports(const KnowledgeBase& kb, const std::string& run_id);

struct DqRunReportInput {
    std::string run_id;
    std::string rule_id;
    bool passed = true;
    std::string details_json;  // checked against the payload limit before it is written
    bool block_enforced = false;
    std::optional<std::int64_t> violation_count_total;    // NULL for a passed rule
    std::optional<std::int64_t> quarantine_sample_count;  // NULL for a passed rule
};
void insert_dq_run_report(const KnowledgeBase& kb, const DqRunReportInput& report);

}  // namespace memory
}  // namespace varnoth
