/*
 * Answers queries from fixed data by looking for marker words in the lower-cased SQL, which is
 * never parsed. Each call builds its result afresh and keeps no state, and the cancel token is
 * ignored.
 */
#include "query_engine/stub_engine.hpp"

#include "query_engine/kinds.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {
namespace {

// The match words are ASCII, so of Unicode lower-casing only what yields ASCII matters: the
// letters A to Z, and the Kelvin sign (U+212A), whose lower case is "k".
std::string lower_for_match(std::string_view sql) {
    static constexpr std::string_view kKelvin = "\xE2\x84\xAA";
    std::string out;
    out.reserve(sql.size());
    for (size_t i = 0; i < sql.size(); ++i) {
        char c = sql[i];
        // The sign takes three bytes in UTF-8, so two more are skipped besides the loop's own
        // step. Near the end substr gives a shorter piece, which cannot match.
        if (sql.substr(i, 3) == kKelvin) {
            out += 'k';
            i += 2;
        } else {
            out += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
    }
    return out;
}

QueryResult fixture_result() {
    return QueryResult::make({"region", "amt"}, {{Json("US"), Json(10.0)}, {Json("EU"), Json(20.5)}});
}

// Rows run from (0, "x") to (9999, "x").
QueryResult benchmark_result() {
    std::vector<Row> rows;
    rows.reserve(10000);
    for (int64_t k = 0; k < 10000; ++k) rows.push_back({Json(k), Json("x")});
    return QueryResult::make({"i", "v"}, std::move(rows));
}

}  // namespace

QueryResult LocalStubEngine::execute_query(std::string_view sql, const CancelToken&) const {
    std::string text = lower_for_match(sql);
    // Checked before the benchmark word, so a text holding both gets the fixture rows.
    if (text.find("eval_fixture") != std::string::npos || text.find("golden_orders") != std::string::npos)
        return fixture_result();
    if (text.find("varnoth_bench_10k") != std::string::npos) return benchmark_result();
    return QueryResult::make({"stub"}, {{Json("ok")}});
}

// The catalog and schema asked for make no difference. The table's columns match the names in
// fixture_result.
SchemaInfo LocalStubEngine::get_schema_info(std::string_view, std::string_view, const CancelToken&) const {
    SchemaInfo schema;
    schema.tables.push_back(
        {"eval_fixture", {{"region", "Utf8", true, std::nullopt, std::nullopt}, {"amt", "Float64", true, std::nullopt, std::nullopt}}});
    return with_engine_kind(std::move(schema), kinds::kLocalStub);
}

std::string_view LocalStubEngine::engine_kind() const { return kinds::kLocalStub; }

}  // namespace varnoth
