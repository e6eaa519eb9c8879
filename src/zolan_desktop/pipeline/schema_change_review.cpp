/*
 * Classifies a proposed table change as compatible or breaking and stores it as a request to be
 * approved or rejected. Each operation goes through the general rules and then, for Delta and
 * Iceberg, through the rules of that format. All of them write to one Classifier: its entries
 * become the diff summary, and a single blocker is enough to make the whole proposal breaking.
 */
#include "pipeline/schema_change_review.hpp"

#include "common/ascii_case.hpp"
#include "common/time.hpp"
#include "memory/schema_change_store.hpp"
#include "memory/stored_values.hpp"
#include "pipeline/json_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace varnoth::pipeline {

namespace {

// Operation words are matched exactly, case included: ADD_COLUMN is not in this list and ends as
// an unknown, breaking operation. Only the table format is lowered before comparing.
constexpr std::array<std::string_view, 5> kCompatible = {"add_column", "widen_type", "set_comment",
                                                         "add_partition_field", "promote_nested_field"};
constexpr std::array<std::string_view, 4> kBreaking = {"drop_column", "narrow_type", "rename_column",
                                                       "change_nullability"};
constexpr std::array<std::string_view, 3> kDeltaColumnMapping = {"enable_column_mapping", "set_column_mapping_mode",
                                                                 "change_column_mapping_mode"};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& words, std::string_view word) {
    return std::find(words.begin(), words.end(), word) != words.end();
}

using text::ascii_lower;

// The operation's word; nothing when the element is not an object or its "op" is not a string.
std::optional<std::string> op_word(const Json& op) {
    const Json* word = member(op, "op");
    if (!word || !word->is_string()) return std::nullopt;
    return word->get<std::string>();
}

// Only a JSON integer counts, so a version written as the text "3" reads as none.
std::optional<int64_t> reader_version(const Json& op) {
    const Json* v = member(op, "min_reader_version");
    return v ? as_int64(*v) : std::nullopt;
}

// Gathers the findings for one proposal. The format must already be in lower case, as it is
// compared with "delta" and "iceberg" exactly. Entries and blockers are independent: one operation
// may leave either, both or several.
struct Classifier {
    std::string format;
    Json entries = Json::array();
    std::vector<std::string> blockers;

    // The nested braces become a JSON object, because each inner pair starts with a string.
    void entry(const std::string& op, const char* note) { entries.push_back({{"op", op}, {"note", note}}); }
    void block(std::string text) { blockers.push_back(std::move(text)); }

    // Each rule says whether it knows the word: one no rule knows is breaking until a person
    // has looked, never compatible for want of a rule.
    bool general(const std::string& op) {
        if (one_of(kCompatible, op)) entry(op, "compatible_pending_engine");
        else if (one_of(kBreaking, op)) block(op + " is treated as breaking for approvals");
        else entry(op, "review_required");
        // True means the word is known, not that it is compatible; a breaking word counts as known
        // too, which spares it a second blocker for being unknown.
        return one_of(kCompatible, op) || one_of(kBreaking, op);
    }

    bool delta(const std::string& op, const Json& json) {
        if (op == "drop_partition_field") return true;  // blocked once after the last operation
        if (one_of(kDeltaColumnMapping, op)) {
            block("Delta column mapping mode changes are breaking for existing readers (metadata-only check)");
        } else if (op == "bump_min_reader_version") {
            const auto v = reader_version(json);
            // A bump blocks whatever version it asks for: 3 is shown as Some(3), an unreadable one
            // as None.
            block("Delta minReaderVersion bump requires coordinated reader upgrades (requested: " +
                  (v ? "Some(" + std::to_string(*v) + ")" : std::string("None")) + ")");
        } else if (op == "set_table_properties") {
            // From version 2 on this blocks. Below that, or without a version, the operation still
            // counts as known and keeps just the review_required entry that the general rules gave
            // it.
            if (auto v = reader_version(json); v && *v >= 2)
                block("Delta minReaderVersion embedded in table properties is elevated (" + std::to_string(*v) +
                      "); verify readers");
        } else {
            return false;
        }
        return true;
    }

    bool iceberg(const std::string& op, const Json& json) {
        if (op == "drop_partition_field") return true;
        // The general rules have already blocked the rename itself; this adds a second blocker
        // when an identity partition is involved, signalled by either of two members.
        if (op == "rename_column") {
            const Json* identity = member(json, "touches_identity_partition");
            if ((identity && *identity == true) || text_member(json, "partition_transform") == "identity")
                block("rename_column touches an identity-partitioned field; treat as breaking until manifest scan");
        } else if (op == "delete_column") {
            block("Iceberg delete_column is breaking at the metadata layer (orphaned stats / snapshots)");
        } else if (op == "evolve_partition" || op == "update_partition_spec") {
            block("Iceberg partition spec evolution may rewrite data; requires explicit approval");
        } else if (op == "type_promotion") {
            // The general rules have already entered this word as review_required, so a type
            // promotion leaves two entries. Neither is a blocker, so on its own it stays
            // compatible.
            entry(op, "iceberg_type_promotion_rules_engine");
        } else {
            return false;
        }
        return true;
    }
};

}  // namespace

Json SchemaEvolutionResult::to_json() const {
    Json out = Json::object();
    out["classification"] = breaking ? "breaking" : "compatible";
    out["diff_summary"] = diff_summary;
    out["blockers"] = blockers;
    return out;
}

SchemaEvolutionResult classify_schema_proposal(const std::string& table_format, const Json& proposal) {
    const Json* ops = member(proposal, "ops");
    // Without a readable array the list is empty and the loop does nothing; the blockers added
    // below then decide the result. An array that is present but empty adds none and is
    // compatible.
    const Json list = ops && ops->is_array() ? *ops : Json::array();
    Classifier c{ascii_lower(table_format)};
    // Changes that cannot be read are not compatible ones.
    if (!ops) c.block("the proposal has no \"ops\" array: its changes cannot be read");
    else if (!ops->is_array()) c.block("the proposal's \"ops\" is not an array: its changes cannot be read");
    bool drops_partition_field = false;
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& op = list[i];
        const std::optional<std::string> read = op_word(op);
        // The placeholder is in none of the word lists, so it gets a review_required entry here
        // and a blocker giving its position further down.
        const std::string word = read.value_or("unknown");
        bool known = c.general(word);
        // The format's rules stand to the left of || so that they run even when the general rules
        // knew the word. The other way round, short-circuiting would skip their extra blockers,
        // such as the one for an Iceberg rename.
        if (c.format == "delta") known = c.delta(word, op) || known;
        if (c.format == "iceberg") known = c.iceberg(word, op) || known;
        if (!read)
            c.block("operation " + std::to_string(i + 1) + " has no \"op\" text: it cannot be read");
        else if (!known)
            c.block("operation " + word + " is not one the review knows for this table format; treated as breaking");
        // Remembered rather than blocked on the spot, so several dropped fields give one blocker
        // for Delta or Iceberg. In another format no rule knows the word, and each such operation
        // is blocked as unknown.
        drops_partition_field = drops_partition_field || word == "drop_partition_field";
    }
    if ((c.format == "delta" || c.format == "iceberg") && drops_partition_field)
        c.block("partition evolution may rewrite data for Iceberg/Delta");
    SchemaEvolutionResult result;
    // Must be read before the blockers are moved out on the next line.
    result.breaking = !c.blockers.empty();
    result.blockers = std::move(c.blockers);
    result.diff_summary = Json::object();
    result.diff_summary["table_format"] = table_format;
    result.diff_summary["ops"] = std::move(c.entries);
    // Counts the operations as given, which can differ from the entries. For Delta, add_column,
    // drop_column and an unknown foo count as 3: the entries are add_column and foo, the blockers
    // name drop_column and foo, and the result is breaking.
    result.diff_summary["raw_op_count"] = list.size();
    return result;
}

// The raw text is measured before it is parsed, and the two derived texts before the insert, since
// they repeat words from the proposal and grow with it. The proposal is stored as received, not
// written out again.
memory::SchemaChangeRequestRow propose_schema_change(const KnowledgeBase& kb, const SchemaChangeProposal& p) {
    memory::enforce_metadata_payload_size("schema_change_requests.proposal_json", p.proposal_json);
    const Json proposal = parse_json(p.proposal_json, "invalid proposal_json: ");
    const SchemaEvolutionResult result = classify_schema_proposal(p.table_format, proposal);
    // The table format enters the summary without having been parsed as JSON, so it may hold bytes
    // that are not UTF-8. The replace handler swaps those for the replacement character, where the
    // default would throw.
    memory::SchemaChangeRequestInput input{p.pipeline_id, p.step_id, p.table_format, p.proposal_json,
                                           result.diff_summary.dump(-1, ' ', false, Json::error_handler_t::replace),
                                           result.breaking ? "breaking" : "compatible",
                                           Json(result.blockers).dump(-1, ' ', false, Json::error_handler_t::replace)};
    memory::enforce_metadata_payload_size("schema_change_requests.diff_summary_json", input.diff_summary_json);
    memory::enforce_metadata_payload_size("schema_change_requests.blockers_json", input.blockers_json);
    return memory::insert_schema_change_request(kb, input, time::now_unix_ms());
}

memory::SchemaChangeRequestRow approve_schema_change(const KnowledgeBase& kb, const std::string& request_id,
                                                     const std::optional<std::string>& actor) {
    return memory::resolve_schema_change_request(kb, request_id, "approved", actor);
}

memory::SchemaChangeRequestRow reject_schema_change(const KnowledgeBase& kb, const std::string& request_id,
                                                    const std::optional<std::string>& reason,
                                                    const std::optional<std::string>& actor) {
    // Who and why share one stored text: actor "steward" with reason "too risky" gives "steward:
    // too risky", either one alone is stored by itself, and with neither the word "rejected"
    // remains.
    std::string resolver = "rejected";
    if (actor && reason) resolver = *actor + ": " + *reason;
    else if (actor || reason) resolver = actor ? *actor : *reason;
    return memory::resolve_schema_change_request(kb, request_id, "rejected", resolver);
}

}  // namespace varnoth::pipeline
