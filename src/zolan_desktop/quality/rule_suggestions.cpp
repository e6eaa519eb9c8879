/*
 * Derives draft data-quality rules from the figures measured for one table's columns.
 * suggest_from_table_profile passes each column to suggest_for_column, where five independent
 * tests may each add a draft through a shared DraftMaker, and then sorts the drafts. A test whose
 * figure is missing adds nothing. Each draft carries its rule as compact JSON text beside the
 * name, rationale and confidence, and its id is built from the names alone, so profiling again
 * gives the same id for the same rule.
 */
#include "quality/rule_suggestions.hpp"

#include "common/unicode_text.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace varnoth::quality {
namespace {

constexpr const char* kEmailPattern = "^[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,}$";
constexpr const char* kUuidPattern =
    "^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$";

bool email_like(std::string_view value) {
    const std::string_view t = text::trim(value);
    if (t.size() < 5 || t.size() > 254) return false;
    const size_t at = t.find('@');
    if (at == std::string_view::npos || at == 0) return false;
    const std::string_view domain = t.substr(at + 1);
    return !domain.empty() && domain.find('.') != std::string_view::npos && domain.front() != '.' &&
           t.back() != '.';
}

bool uuid_like(std::string_view value) {
    const std::string_view t = text::trim(value);
    if (t.size() != 36) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isxdigit is undefined for a negative char, which a byte of
        // non-ASCII text can be.
        if (dash ? t[i] != '-' : !std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
    }
    return true;
}

// snprintf cuts a number longer than 63 characters instead of overrunning the buffer. This text
// serves the rationale; the rule's bounds come from the doubles themselves.
std::string fixed3(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", v);
    return buf;
}

// "`table.column`" with the names unchanged.
std::string quoted_pair(const std::string& table, const std::string& column) {
    return "`" + table + "." + column + "`";
}

// Keeps references to the data set id and the table name, so both must outlive the maker.
class DraftMaker {
public:
    DraftMaker(const std::string& dataset, const TableProfile& table) : dataset_(dataset), table_(table.name) {}

    void add(const ColumnProfile& column, const char* expectation, double confidence, std::string rationale,
             std::string name, Json extra = Json::object()) {
        Json entry = Json::object();
        entry["id"] = "expect_" + name_slug(column.name) + "_" + expectation;
        entry["expectation"] = expectation;
        entry["column"] = column.name;
        // Copied last, so an extra key with the same name as one above would replace it.
        for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
        DqRuleSuggestionDraft d;
        d.id = suggestion_id(table_, column.name, expectation);
        d.dataset_id = dataset_;
        d.table_name = table_;
        d.column_name = column.name;
        d.expectation = expectation;
        d.confidence = confidence;
        d.rationale = std::move(rationale);
        d.rule_json = rule_body(table_, entry);
        d.suggested_name = std::move(name);
        d.suggested_severity = "warn";
        drafts.push_back(std::move(d));
    }

    const std::string& table() const { return table_; }
    std::vector<DqRuleSuggestionDraft> drafts;

private:
    const std::string& dataset_;
    const std::string& table_;
};

// The tests do not exclude one another: a text column without nulls and with three repeated values
// can gain both not_null and accepted_values.
void suggest_for_column(DraftMaker& out, const ColumnProfile& c, uint64_t rows) {
    const std::string& t = out.table();
    const std::string pair = quoted_pair(t, c.name);
    const std::string label = t + "." + c.name;
    const bool numeric = is_numeric_type(c.data_type);

    if (c.null_rate && *c.null_rate <= 0.0)
        out.add(c, "not_null", 0.95, pair + " was 0% null across the profile sample.", label + " is not null");

    // An unknown row count arrives as 0 and is kept out here, before the division.
    if (c.distinct_estimate && *c.distinct_estimate != 0 && rows != 0) {
        const double r = static_cast<double>(*c.distinct_estimate) / static_cast<double>(rows);
        if (r + 0.01 >= 1.0) {
            // The estimate may exceed the row count, so the ratio is capped at 1. The steps map
            // 0.99 to 1.0 onto a confidence of 0.80 to 0.95: 995 distinct values in 1000 rows give
            // 0.005 * 0.15 / 0.01 + 0.8 = 0.875.
            double x = std::min(r, 1.0);
            x = x - 0.99;
            x = x * 0.15;
            x = x / 0.01;
            out.add(c, "unique", x + 0.8,
                    pair + " has ~" + std::to_string(*c.distinct_estimate) + " distinct values across " +
                        std::to_string(rows) + " rows \u2014 effectively unique.",
                    label + " is unique");
        }
    }

    if (c.numeric_summary && c.numeric_summary->min && c.numeric_summary->max) {
        const double lo = *c.numeric_summary->min, hi = *c.numeric_summary->max;
        // A column with a single value has no range and gets no rule. For 10 to 110 the slack is
        // 10, so the bounds become 0 and 120.
        if (std::isfinite(lo) && std::isfinite(hi) && lo < hi) {
            const double slack = std::fabs(hi - lo) * 0.1;
            out.add(c, "between", 0.7,
                    pair + " numeric range " + fixed3(lo) + "..=" + fixed3(hi) +
                        " (suggested bounds include 10% slack).",
                    label + " within observed range", Json{{"min", lo - slack}, {"max", hi + slack}});
        }
    }

    // The list must be complete before it can serve as a closed domain: with 3 distinct values but
    // only 2 top values, the third would break the rule, so none is offered.
    if (c.distinct_estimate && *c.distinct_estimate >= 1 && *c.distinct_estimate <= 20 && !c.top_values.empty() &&
        !numeric && c.top_values.size() >= *c.distinct_estimate) {
        Json values = Json::array();
        for (const TopValue& v : c.top_values) values.push_back(v.value);
        out.add(c, "accepted_values", 0.78,
                pair + " had " + std::to_string(*c.distinct_estimate) +
                    " distinct values across the sample \u2014 treat as a closed domain.",
                label + " accepted values", Json{{"values", std::move(values)}});
    }

    // all_of is true for an empty list, so without the first test a column with no top values
    // would pass as email.
    if (!c.top_values.empty() && !numeric) {
        auto all = [&](bool (*test)(std::string_view)) {
            return std::all_of(c.top_values.begin(), c.top_values.end(),
                               [&](const TopValue& v) { return test(v.value); });
        };
        const char* kind = all(email_like) ? "email" : all(uuid_like) ? "uuid" : nullptr;
        if (kind)
            out.add(c, "regex", 0.65, pair + " top values look like " + kind + ".",
                    label + " matches " + kind + " pattern",
                    Json{{"pattern", std::string(kind) == "email" ? kEmailPattern : kUuidPattern}});
    }
}

}  // namespace

const memory::RecordSchema<DqRuleSuggestionDraft>& DqRuleSuggestionDraft::schema() {
    using R = DqRuleSuggestionDraft;
    static const memory::RecordSchema<R> s("DqRuleSuggestionDraft", memory::KeyStyle::snake_case,
                                           {{"id", &R::id},
                                            {"dataset_id", &R::dataset_id},
                                            {"table_name", &R::table_name},
                                            {"column_name", &R::column_name},
                                            {"expectation", &R::expectation},
                                            {"confidence", &R::confidence},
                                            {"rationale", &R::rationale},
                                            {"rule_json", &R::rule_json},
                                            {"suggested_name", &R::suggested_name},
                                            {"suggested_severity", &R::suggested_severity}});
    return s;
}

std::vector<DqRuleSuggestionDraft> suggest_from_table_profile(const std::string& dataset_id,
                                                              const TableProfile& table) {
    DraftMaker maker(dataset_id, table);
    const uint64_t rows = table.row_count_estimate.value_or(0);
    for (const ColumnProfile& c : table.columns) suggest_for_column(maker, c, rows);
    // Puts not_null at 0.95 before accepted_values at 0.78, between at 0.7 and regex at 0.65.
    // Stable, so full ties keep the order of the table's columns.
    std::stable_sort(maker.drafts.begin(), maker.drafts.end(),
                     [](const DqRuleSuggestionDraft& a, const DqRuleSuggestionDraft& b) {
                         if (a.confidence != b.confidence) return a.confidence > b.confidence;
                         const std::string& ca = a.column_name ? *a.column_name : std::string();
                         const std::string& cb = b.column_name ? *b.column_name : std::string();
                         if (ca != cb) return ca < cb;
                         return a.expectation < b.expectation;
                     });
    // The move is written out because a member, unlike a local variable, would otherwise be copied
    // on return.
    return std::move(maker.drafts);
}

// Größe 2 becomes gr__e_2. Different names can share a slug, as a b and a_b do, and then the ids
// built from them are equal too.
std::string name_slug(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size();) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out += std::isalpha(c) ? static_cast<char>(std::tolower(c)) : std::isdigit(c) ? static_cast<char>(c) : '_';
            ++i;
            continue;
        }
        // One underscore per scalar value; a byte that starts no valid sequence counts as one.
        if (!text::detail::decode(name, i)) ++i;
        out += '_';
    }
    return out;
}

std::string suggestion_id(std::string_view table, std::string_view column, std::string_view expectation) {
    return "suggest_" + name_slug(table) + "_" + name_slug(column) + "_" + std::string(expectation);
}

// A numeric column gets neither accepted_values nor regex, so a match here also switches those two
// off.
bool is_numeric_type(std::string_view data_type) {
    std::string lower(data_type);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // "int" also covers integer, bigint, smallint and tinyint.
    for (const char* word : {"int", "decimal", "numeric", "float", "double", "real", "number"})
        if (lower.find(word) != std::string::npos) return true;
    return false;
}

std::string rule_body(const std::string& table, const Json& expectation) {
    Json doc = Json::object();
    doc["scope"] = table;
    doc["expectations"] = Json::array({expectation});
    return compact_json(doc);
}

// An indent of -1 keeps the text on one line, and false leaves non-ASCII characters unescaped.
std::string compact_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace varnoth::quality
