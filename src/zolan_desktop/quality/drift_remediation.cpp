/*
 * Parses drift JSON into typed records, renders each as one markdown bullet, counts breaking and
 * additive changes, and sends the result to the model under a fixed system prompt. Control runs
 * from suggest_drift_remediation through read_drifts to suggest_schema_remediation, which has
 * remediation_prompt build the user message. The input is read whole before the model is asked, so
 * malformed JSON or an unknown kind ends the call with no request made.
 */
#include "quality/drift_remediation.hpp"

#include "app/app_state.hpp"
#include "common/error.hpp"
#include "common/uri_userinfo.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/row_record.hpp"

namespace varnoth::quality {
namespace {

// The JSON form of one drift, read with the record reader's messages; the kind is checked after.
struct DriftArg {
    std::string table;
    std::string column;
    std::string kind;
    std::optional<std::string> old_type;
    std::optional<std::string> new_type;
    std::optional<std::string> suggestion;

    static const memory::RecordSchema<DriftArg>& schema() {
        using R = DriftArg;
        // A function-local static is built once, on first use, and initialised safely under
        // concurrent calls; later calls share it.
        static const memory::RecordSchema<R> s("ColumnDrift", memory::KeyStyle::snake_case,
                                               {{"table", &R::table},
                                                {"column", &R::column},
                                                {"kind", &R::kind},
                                                {"old_type", &R::old_type},
                                                {"new_type", &R::new_type},
                                                {"suggestion", &R::suggestion}});
        return s;
    }
};

// kind_of accepts only what is listed here, so a new DriftKind has to be added to this table and
// to the error text below before it can be read back.
constexpr DriftKind kKinds[] = {DriftKind::AddedColumn, DriftKind::DroppedColumn, DriftKind::TypeChanged,
                                DriftKind::AddedTable, DriftKind::DroppedTable};

// Compares with the text drift_kind_text gives for each kind, so no second table of spellings is
// kept. The match is exact: "Added_Column" is refused.
DriftKind kind_of(const std::string& text) {
    for (DriftKind k : kKinds)
        if (drift_kind_text(k) == text) return k;
    throw memory::RecordJsonError("unknown variant `" + text +
                                  "`, expected one of `added_column`, `dropped_column`, `type_changed`, "
                                  "`added_table`, `dropped_table`");
}

// "added_column" -> "addedcolumn"
std::string display_kind(DriftKind kind) {
    std::string out;
    for (char c : drift_kind_text(kind))
        if (c != '_') out += c;
    return out;
}

// A type change of orders.total from int to text gives "- [typechanged] column `orders.total` (int
// → text)".
std::string drift_line(const ColumnDrift& d) {
    std::string line = "- [" + display_kind(d.kind) + "] ";
    // A column of "*" marks a drift of the whole table, so the table is named alone.
    line += d.column == "*" ? "table `" + d.table + "`" : "column `" + d.table + "." + d.column + "`";
    // With both types known the change is shown as a pair; with one, the wording tells whether it
    // is the former or the present type; with neither, nothing is added.
    if (d.old_type && d.new_type) line += " (" + *d.old_type + " \u2192 " + *d.new_type + ")";
    else if (d.old_type) line += " (was " + *d.old_type + ")";
    else if (d.new_type) line += " (now " + *d.new_type + ")";
    if (d.suggestion) line += " \u2014 heuristic: " + *d.suggestion;
    return line;
}

}  // namespace

// The rename candidate mentioned here reaches the model as the text after "heuristic:" in a drift
// line, so the two wordings belong together.
const char* const kRemediationSystemPrompt =
    "You are a data engineering assistant specialising in schema evolution and safe database migrations. Given a "
    "list of schema drifts detected in a data source, you produce a concise, actionable remediation guide in "
    "markdown. For breaking changes (dropped columns, type changes, dropped tables) propose the safest migration "
    "path. For renames, confirm or deny the heuristic rename candidate. For additive changes, mark them as safe. "
    "Keep the guide under 400 words. Use markdown headers and bullet lists.";

std::vector<ColumnDrift> read_drifts(std::string_view drifts_json) {
    const Json doc = memory::parse_record_json(drifts_json);
    std::vector<ColumnDrift> out;
    // All or nothing: a single unknown kind throws out of the loop and the drifts converted so far
    // are dropped. The parsed elements are temporaries, so their strings are moved.
    for (DriftArg& a : memory::FieldCodec<std::vector<DriftArg>>::parse(doc))
        out.push_back({std::move(a.table), std::move(a.column), kind_of(a.kind), std::move(a.old_type),
                       std::move(a.new_type), std::move(a.suggestion)});
    return out;
}

std::string remediation_prompt(const std::string& profile_key, const std::vector<ColumnDrift>& drifts) {
    size_t breaking = 0, additive = 0;
    std::string lines;
    for (const ColumnDrift& d : drifts) {
        // Every drift lands in exactly one of the two counts, so they add up to the number of
        // bullets.
        if (is_breaking(d.kind)) ++breaking;
        else ++additive;
        if (!lines.empty()) lines += '\n';
        lines += drift_line(d);
    }
    // Credentials held in a connection URI used as profile key are stripped here, before the text
    // goes to the model.
    return "Profile: `" + without_uri_userinfo(profile_key) + "`\n\nBreaking changes: " + std::to_string(breaking) +
           "\nAdditive changes: " + std::to_string(additive) + "\n\nDetected drifts:\n" + lines +
           "\n\nProduce a remediation guide.";
}

std::string suggest_schema_remediation(LlmState& llm, const LlmConfig& config, const std::string& profile_key,
                                       const std::vector<ColumnDrift>& drifts, const KnowledgeBase* kb) {
    LlmOutcome outcome = run_narrative_llm_call(llm, config, kRemediationSystemPrompt,
                                                {{"user", remediation_prompt(profile_key, drifts)}}, kb);
    // The outcome's error is turned into an exception first; the answer is dereferenced only once
    // the call is known to have succeeded.
    if (!outcome.ok()) throw Error(outcome.error);
    return *outcome.answer;
}

std::string suggest_drift_remediation(const AppState& app, LlmState& llm, const std::string& profile_key,
                                      const std::string& drifts_json) {
    // Reading comes before the knowledge base and settings are touched, so bad input fails the
    // same way whatever their state.
    const std::vector<ColumnDrift> drifts = read_drifts(drifts_json);
    if (drifts.empty()) return kNoDriftText;
    // An unopened knowledge base is no error here: the call then runs without cache or usage log.
    const KnowledgeBaseRef kb = app.knowledge_base ? app.knowledge_base->get() : nullptr;
    const LlmConfig config = llm.config().get();
    // The local handle kb outlives this call, which keeps the raw pointer passed on valid until
    // the model has answered.
    return suggest_schema_remediation(llm, config, profile_key, drifts, kb.get());
}

}  // namespace varnoth::quality
