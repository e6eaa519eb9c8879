// The argument records of the unified queue's commands: camelCase keys, unknown keys ignored,
// an optional key absent or null alike. Defaults are applied by the queue service.
#pragma once
#include "memory/row_record.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace varnoth::proposals {

struct EnqueueInput {
    std::string request_id;
    std::string kind;
    std::string title;
    std::optional<std::string> risk_tier;
    std::optional<std::int64_t> priority;
    std::optional<std::string> owner;
    std::optional<std::string> source_tool;
    std::optional<std::string> source_run_id;
    std::string before_json;
    std::string proposed_json;
    std::string after_preview_json;
    std::optional<std::string> critic_reasons_json;
    std::optional<std::string> cost_preview_json;

    static const memory::RecordSchema<EnqueueInput>& schema();
    static EnqueueInput from_json(const Json& value);
};

struct ListFilterInput {
    std::optional<std::string> status;
    std::optional<std::string> kind;
    std::optional<std::string> risk_tier;
    std::optional<std::string> owner;
    std::optional<std::int64_t> limit;

    static const memory::RecordSchema<ListFilterInput>& schema();
    static ListFilterInput from_json(const Json& value);
};

struct ReviseInput {
    std::int64_t proposal_id = 0;
    std::string before_json;
    std::string proposed_json;
    std::string after_preview_json;
    std::optional<std::string> critic_reasons_json;
    std::optional<std::string> cost_preview_json;
    // The revision the texts were revised from; a revision without it, or from another than the
    // latest, is refused.
    std::optional<std::int64_t> revision_index;

    static const memory::RecordSchema<ReviseInput>& schema();
    static ReviseInput from_json(const Json& value);
};

struct DecisionInput {
    std::int64_t proposal_id = 0;
    std::string status;
    std::optional<std::string> decided_by;
    std::optional<std::string> rejection_category;
    std::optional<std::string> rejection_reason_text;
    // The revision the person was shown; an approval without it, or of another, is refused.
    std::optional<std::int64_t> revision_index;

    static const memory::RecordSchema<DecisionInput>& schema();
    static DecisionInput from_json(const Json& value);
};

}  // namespace varnoth::proposals
