// The outcome validators. Each rule fails with its own code; the first failing rule wins.
#include "drafting/outcome_validators.hpp"

#include "common/crypto.hpp"
#include "common/json_describe.hpp"
#include "common/json_member.hpp"
#include "common/unicode_text.hpp"
#include "llm/provider_exchange.hpp"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <optional>

namespace varnoth {
namespace {

constexpr std::size_t kMaxWidgets = 64;
// Compared with the string's size(), so it counts bytes of UTF-8 and not characters; a text of
// exactly this size still passes.
constexpr std::size_t kMaxWidgetSqlBytes = 200'000;
constexpr std::size_t kMaxTransforms = 256;

// Being noreturn lets the callers use an optional or a pointer straight after its check, and lets
// a function with a result end in a reject without a return.
[[noreturn]] void reject(const std::string& code) { throw OutcomeSpecError(code); }

// The documents are written by a model (an agent's tool call, a drafted proposal): they are read
// within the bound of model answers.
Json parse_or_reject(std::string_view text, const std::string& prefix) {
    try {
        return parse_json_text(text, kModelAnswerLimits);
    } catch (const JsonSyntaxError& e) {
        // The reader's message follows the prefix directly, so each prefix brings its own colon.
        // Only syntax errors become a code here; other exceptions pass through.
        reject(prefix + e.what());
    }
}

// The member's text trimmed, or nullopt when it is absent, not a string or blank.
std::optional<std::string> trimmed_string(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    std::string t(text::trim(it->get_ref<const std::string&>()));
    if (t.empty()) return std::nullopt;
    return t;
}

// The widget keys copied when present, in the order they are written.
constexpr const char* kCopiedWidgetKeys[] = {"lineageId",       "parentLineageId", "sourceTable", "sqlTemplateId",
                                             "saved_sql_lab_id", "styleOverrides",  "axisSpec",    "geo",
                                             "story",           "question_spec",   "siblingLinks"};

// Builds a new object instead of editing the old one, which is how unlisted keys disappear. The
// zero-based position is part of each code, so a blank title in the second widget gives
// "widget_1_invalid_title".
Json normalize_widget(const Json& w, std::size_t index) {
    const std::string at = "widget_" + std::to_string(index) + "_";
    if (!w.is_object()) reject(at + "not_object");
    auto id = trimmed_string(w, "id");
    if (!id) reject(at + "invalid_id");
    // Unlike id and title, the SQL is neither trimmed nor required to be non-blank: a string of
    // any content within the size limit is copied as it stands.
    const Json* sql = member(w, "sql");
    if (!sql || !sql->is_string()) reject(at + "invalid_sql");
    if (sql->get_ref<const std::string&>().size() > kMaxWidgetSqlBytes) reject(at + "sql_too_long");
    auto title = trimmed_string(w, "title");
    if (!title) reject(at + "invalid_title");

    Json out = Json::object();
    out["id"] = *id;
    out["sql"] = *sql;
    out["title"] = *title;
    // A missing, blank or non-string chart type turns into "bar" without an error; any other text
    // is kept, trimmed, with no list of known types to match.
    out["chartType"] = trimmed_string(w, "chartType").value_or("bar");
    for (const char* key : kCopiedWidgetKeys) {
        const Json* v = member(w, key);
        if (!v) continue;
        if (std::string_view(key) == "saved_sql_lab_id") {
            // A value of another type is left out, not rejected, so the widget stays valid without
            // this key.
            if (v->is_number()) out[key] = *v;
        } else if (std::string_view(key) == "siblingLinks") {
            if (!v->is_array()) continue;
            Json links = Json::array();
            for (const Json& link : *v)
                if (link.is_string()) links.push_back(link);
            // Written even when no link survives: [1, "a"] becomes ["a"], and [1] becomes an empty
            // array, not an absent key.
            out[key] = std::move(links);
        } else {
            out[key] = *v;
        }
    }
    return out;
}

}  // namespace

namespace outcome_apply {
std::string sha256_hex(std::string_view bytes) { return crypto::sha256_hex(bytes); }
}  // namespace outcome_apply

// Checks go from the root inwards: object, version, widget list, then each widget in order. The
// version comes before the widgets so that a document of another version is reported as such and
// not by a widget rule. Only "widgets" is replaced in the parsed document.
std::string validate_and_normalize_dashboard_document_v2(std::string_view document_json) {
    Json doc = parse_or_reject(document_json, "invalid_json:");
    if (!doc.is_object()) reject("root_must_be_object");
    const Json* version = member(doc, "version");
    if (!version || !version->is_number_integer()) reject("missing_version");
    // Integers may be stored signed or unsigned, so each is read by its own type and a huge
    // unsigned value cannot wrap before the comparison. The value 3 gives "unsupported_version:3",
    // while 2.0 and "2" are not integers and give "missing_version".
    const bool is_two = version->is_number_unsigned() ? version->get<std::uint64_t>() == 2
                                                      : version->get<std::int64_t>() == 2;
    if (!is_two) reject("unsupported_version:" + version->dump());
    auto widgets = doc.find("widgets");
    if (widgets == doc.end()) reject("missing_widgets");
    if (!widgets->is_array()) reject("widgets_must_be_array");
    if (widgets->empty()) reject("widgets_empty");
    if (widgets->size() > kMaxWidgets) reject("widgets_too_many");
    Json normalized = Json::array();
    // The results are gathered in a separate array because the loop still reads the original one;
    // a bad widget throws before anything is replaced.
    for (std::size_t i = 0; i < widgets->size(); ++i) normalized.push_back(normalize_widget((*widgets)[i], i));
    *widgets = std::move(normalized);
    // The library's dump throws on a string that is not valid UTF-8; this keeps such a failure
    // within the same error type as the other rules.
    try {
        return doc.dump();
    } catch (const Json::exception& e) {
        reject(std::string("serialize_failed:") + e.what());
    }
}

Json validate_dq_gate_spec(std::string_view gate_json) {
    const Json doc = parse_or_reject(gate_json, "dq_gate_invalid_json:");
    if (!doc.is_object()) reject("dq_gate_root_must_be_object");
    auto promotion_id = trimmed_string(doc, "promotion_id");
    if (!promotion_id) reject("dq_gate_missing_promotion_id");
    const Json* gate = member(doc, "dq_gate");
    if (!gate || !gate->is_object()) reject("dq_gate_payload_missing_dq_gate");

    // An absent or non-string status stays "unknown", but a string has to match after trimming: "
    // pass " is accepted as "pass", while "PASS" and "" are rejected.
    std::string status = "unknown";
    if (const Json* s = member(*gate, "status"); s && s->is_string()) {
        status = std::string(text::trim(s->get_ref<const std::string&>()));
        if (status != "pass" && status != "fail" && status != "unknown") reject("dq_gate_invalid_status");
    }
    std::int64_t evidence = 0;
    // Counts the non-blank strings and ignores other entries without an error: ["a", " ", 3] gives
    // 1. A repeated id is counted each time.
    if (const Json* ids = member(*gate, "evidence_ids"); ids && ids->is_array())
        for (const Json& id : *ids)
            if (id.is_string() && !text::trim(id.get_ref<const std::string&>()).empty()) ++evidence;
    // Has to follow both the status and the count. Only "fail" needs evidence; "pass" and
    // "unknown" are accepted with a count of 0.
    if (status == "fail" && evidence == 0) reject("dq_gate_fail_requires_evidence");
    return Json{{"promotion_id", *promotion_id}, {"status", status}, {"evidence_count", evidence}};
}

Json validate_mapping_spec_v1(std::string_view mapping_json) {
    const Json doc = parse_or_reject(mapping_json, "mapping_spec_invalid_json:");
    if (!doc.is_object()) reject("mapping_spec_root_must_be_object");
    auto mapping_id = trimmed_string(doc, "mapping_id");
    if (!mapping_id) reject("mapping_spec_missing_mapping_id");
    const Json* version = member(doc, "version");
    // Accepts 1 up to the largest signed 64-bit integer. The unsigned branch checks the upper
    // bound in unsigned arithmetic, since converting first could turn a larger value negative. 1.0
    // is refused because it is not stored as an integer.
    const bool version_ok =
        version && version->is_number_integer() &&
        (version->is_number_unsigned()
             ? version->get<std::uint64_t>() >= 1 &&
                   version->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
             : version->get<std::int64_t>() >= 1);
    if (!version_ok) reject("mapping_spec_invalid_version");

    // Folds a missing side, a side that is not an object and a blank or missing dataset_id into
    // one empty result, so each side has a single error code.
    auto dataset_of = [&](const char* side) -> std::optional<std::string> {
        const Json* s = member(doc, side);
        if (!s || !s->is_object()) return std::nullopt;
        return trimmed_string(*s, "dataset_id");
    };
    auto source = dataset_of("source");
    if (!source) reject("mapping_spec_missing_source_dataset_id");
    auto target = dataset_of("target");
    if (!target) reject("mapping_spec_missing_target_dataset_id");

    const Json* transforms = member(doc, "transforms");
    // The three tests need this order: size means a number of entries only once the value is known
    // to be an array. From 1 to 256 entries pass, and their number is what the result reports.
    if (!transforms || !transforms->is_array()) reject("mapping_spec_transforms_must_be_array");
    if (transforms->empty()) reject("mapping_spec_transforms_empty");
    if (transforms->size() > kMaxTransforms) reject("mapping_spec_transforms_too_many");

    // The default holds when "merge" is absent or not an object, or its strategy is not a string.
    // A strategy given as text must be one of the three names after trimming, so an empty string
    // is rejected and does not fall back to "append".
    std::string strategy = "append";
    if (const Json* merge = member(doc, "merge"); merge && merge->is_object())
        if (const Json* s = member(*merge, "strategy"); s && s->is_string()) {
            strategy = std::string(text::trim(s->get_ref<const std::string&>()));
            if (strategy != "append" && strategy != "upsert" && strategy != "scd2")
                reject("mapping_spec_invalid_merge_strategy");
        }
    return Json{{"mapping_id", *mapping_id},
                {"source_dataset_id", *source},
                {"target_dataset_id", *target},
                {"transform_count", static_cast<std::int64_t>(transforms->size())},
                {"merge_strategy", strategy}};
}

}  // namespace varnoth
