// The sampling profiler without an engine: statements per engine kind, role hints and the
// statistics drawn from sampled rows.
#include "quality/profile_document.hpp"
#include "quality/sampling_profiler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace varnoth::quality {
namespace {

// Calls the sampling profiler step by step with inputs made in memory. The table and rows_of
// helpers build the schema side and the sampled rows, and the tests pin the SELECT text, the hints
// drawn from names and types, and the statistics drawn from rows. build_data_profile is then run
// whole with a lambda as its query function: it sends one statement per table and turns the rows
// or the thrown error into a table entry and, on failure, a note. The last test fixes the stored
// text.
TableInfo table(std::string name, std::vector<std::string> columns, std::string type = "VARCHAR") {
    TableInfo t{std::move(name), {}};
    // The name is moved out of the list, but the type is copied because each column needs it
    // again. The third value makes the column nullable.
    for (auto& c : columns) t.columns.push_back(ColumnInfo{std::move(c), type, true, {}, {}});
    return t;
}

TEST(SampleStatement, QuotesPerEngineKindAndEscapesTheQuoteCharacter) {
    struct Case {
        const char* label;
        std::optional<std::string> kind;
        TableInfo table;
        const char* sql;
    };
    // The two quoting styles escape differently: a double quote is doubled, while a backtick gets
    // a backslash in front. A dot inside a name is left alone, so sales.orders is quoted as one
    // name and not split into two.
    const Case cases[] = {
        {"bigquery backticks", "bigquery", table("orders", {"id", "amount"}), "SELECT `id`, `amount` FROM `orders` LIMIT 1000"},
        {"no kind: double quotes", std::nullopt, table("orders", {"id", "amount"}),
         "SELECT \"id\", \"amount\" FROM \"orders\" LIMIT 1000"},
        {"postgres quote doubled, not dropped", "postgresql", table("we\"ird", {"a\"b"}),
         "SELECT \"a\"\"b\" FROM \"we\"\"ird\" LIMIT 1000"},
        {"bigquery backtick escaped", "bigquery", table("t`x", {"c"}), "SELECT `c` FROM `t\\`x` LIMIT 1000"},
        {"dotted name stays one identifier", "bigquery", table("sales.orders", {"id"}),
         "SELECT `id` FROM `sales.orders` LIMIT 1000"},
        {"no columns selects star", std::nullopt, table("empty", {}), "SELECT * FROM \"empty\" LIMIT 1000"},
    };
    for (const Case& c : cases) EXPECT_EQ(sample_statement(c.kind, c.table, DataProfileOptions()), c.sql) << c.label;

    // The three numbers bound tables, columns and rows. A column bound of 1 drops b from the
    // statement, and the row bound becomes LIMIT 50.
    DataProfileOptions narrow{12, 1, 50};
    EXPECT_EQ(sample_statement(std::nullopt, table("t", {"a", "b"}), narrow), "SELECT \"a\" FROM \"t\" LIMIT 50");
}

TEST(RoleHints, NameAndTypeGiveSortedDistinctWords) {
    struct Case {
        const char* name;
        const char* type;
        std::vector<std::string> hints;
    };
    // Names are matched by parts, not by whole words: generated contains rate and is called a
    // percentage. The type adds its own hint, as BIGINT does for customer_id, which a text ID does
    // not get. Both the name and its order are compared, so a hint found twice must appear once
    // and the list must be sorted.
    const Case cases[] = {
        {"price_rate", "VARCHAR", {"currency", "metric", "percentage"}},
        {"updated_at", "VARCHAR", {"timestamp"}},
        {"updated_date", "VARCHAR", {"timestamp"}},
        {"event_ts", "VARCHAR", {"timestamp"}},
        {"customer_id", "BIGINT", {"id", "metric"}},
        {"ID", "text", {"id"}},
        {"_id", "text", {"id"}},
        {"order_status", "text", {"dimension", "status"}},
        {"generated", "point", {"metric", "percentage"}},
    };
    for (const Case& c : cases) EXPECT_EQ(role_hints_for(c.name, c.type), c.hints) << c.name;
}

QueryResult rows_of(std::vector<Json> values) {
    std::vector<Row> rows;
    // Each value becomes a row of its own with a single cell.
    for (Json& v : values) rows.push_back({std::move(v)});
    return QueryResult::make({"c"}, std::move(rows));
}

TEST(ProfileRows, IdentifierCandidatesByNameAndByValues) {
    struct Case {
        const char* label;
        const char* column;
        size_t distinct;
        size_t nulls;
        std::optional<double> confidence;
    };
    const Case cases[] = {
        {"name wins even when all values are equal", "customer_id", 1, 0, 0.85},
        {"all distinct, no nulls", "email", 1000, 0, 0.65},
        {"one null among the rows", "email", 999, 1, 0.65},
        {"null rate 0.12 is too high", "email", 880, 120, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<Json> values;
        // The nulls come first and the remaining rows cycle through the distinct texts. With 120
        // nulls, rows 120 to 999 give 880 different texts, so nothing repeats and the null rate of
        // 0.12 alone rules the column out. With a distinct count of 1, every row holds v0.
        for (size_t i = 0; i < 1000; ++i)
            values.push_back(i < c.nulls ? Json(nullptr) : Json("v" + std::to_string(i % c.distinct)));
        TableProfile t = profile_rows(table("t", {c.column}), DataProfileOptions(), rows_of(values));
        if (!c.confidence) {
            // Rows without an expected confidence must give no candidate at all, not one with a
            // low score.
            EXPECT_TRUE(t.id_candidates.empty()) << c.label;
            continue;
        }
        ASSERT_EQ(t.id_candidates.size(), 1u) << c.label;
        EXPECT_EQ(t.id_candidates[0].confidence, *c.confidence) << c.label;
        EXPECT_EQ(t.id_candidates[0].distinct_estimate, t.columns[0].distinct_estimate) << c.label;
    }
}

TEST(ProfileRows, NumericSummaryNeedsHalfTheNonNullValues) {
    // Builds eight rows: the given count of numbers, words up to seven values, and one null.
    auto with_numbers = [](int numeric) {
        std::vector<Json> values;
        for (int i = 0; i < numeric; ++i) values.push_back(Json(std::to_string(i + 1) + ".5"));
        for (int i = numeric; i < 7; ++i) values.push_back(Json("word" + std::to_string(i)));
        values.push_back(Json(nullptr));
        return profile_rows(table("t", {"c"}), DataProfileOptions(), rows_of(values)).columns[0];
    };
    ColumnProfile three = with_numbers(3);
    // Three of seven is below one half, yet it is enough, while two of seven is not. The bound is
    // therefore half rounded down, 7 / 2 = 3.
    ASSERT_TRUE(three.numeric_summary);
    EXPECT_EQ(three.numeric_summary->min, 1.5);
    EXPECT_EQ(three.numeric_summary->max, 3.5);
    // The numbers are 1.5, 2.5 and 3.5. The words take no part in the mean.
    EXPECT_EQ(three.numeric_summary->mean, 2.5);
    // Neither the name c nor the type VARCHAR suggests a number, so this hint comes from the
    // values.
    EXPECT_EQ(three.role_hints, std::vector<std::string>{"metric"});
    // The null rate is taken over all eight rows, whereas the share of numbers leaves the null
    // out.
    EXPECT_EQ(three.null_rate, 1.0 / 8.0);
    EXPECT_FALSE(with_numbers(2).numeric_summary);

    // Only not-a-number: no extremes, and the mean is written as null.
    ColumnProfile nan = profile_rows(table("t", {"c"}), DataProfileOptions(), rows_of({Json("NaN"), Json("nan")})).columns[0];
    // Both spellings count as numeric, so the summary exists although there is no value to rank.
    ASSERT_TRUE(nan.numeric_summary);
    EXPECT_FALSE(nan.numeric_summary->min);
    EXPECT_FALSE(nan.numeric_summary->max);
    // An absent extreme loses its key entirely, while the mean keeps its key even without a usable
    // number.
    EXPECT_EQ(nan.to_json()["numeric_summary"].dump(), "{\"mean\":null}");
}

TEST(ProfileRows, TimeColumnsFromValuesAndTheDistinctBound) {
    TableProfile dates = profile_rows(table("t", {"day", "uid"}), DataProfileOptions(),
                                      QueryResult::make({"day", "uid"},
                                                        {{Json("2024-03-01"), Json("0b7e9a4c-1f2d-4c6e-9a11-3c5d7e9f1a2b")},
                                                         {Json("2023-12-31"), Json(nullptr)}}));
    // Neither name says time, so both columns qualify by their values. The null in uid does not
    // stand in the way: its one remaining value is a UUID, which passes as a time.
    ASSERT_EQ(dates.time_columns.size(), 2u);
    EXPECT_EQ(dates.time_columns[0].column, "day");
    EXPECT_EQ(dates.time_columns[0].min, "2023-12-31");
    EXPECT_EQ(dates.time_columns[0].max, "2024-03-01");
    EXPECT_EQ(dates.time_columns[1].column, "uid");

    std::vector<Json> many;
    for (int i = 0; i < 2500; ++i) many.push_back(Json(i));
    // All 2500 numbers differ, but the estimate stops at 2000, so a result of 2000 can mean any
    // larger number.
    EXPECT_EQ(profile_rows(table("t", {"n"}), DataProfileOptions(), rows_of(many)).columns[0].distinct_estimate, 2000u);

    // No rows: name-based hints and candidates stay, statistics are absent.
    TableProfile none = profile_rows(table("t", {"created_time", "order_id"}), DataProfileOptions(),
                                     QueryResult::make({}, {}));
    // With no rows, the null rate and the distinct estimate are left out and not written as 0,
    // which would read as a measured result. The top values stay as an empty list.
    EXPECT_EQ(none.columns[0].to_json().dump(),
              "{\"name\":\"created_time\",\"data_type\":\"VARCHAR\",\"nullable\":true,\"top_values\":[],"
              "\"role_hints\":[\"timestamp\"],\"annotations\":{}}");
    // created_time qualifies by its name alone, so the entry exists but has no minimum.
    ASSERT_EQ(none.time_columns.size(), 1u);
    EXPECT_FALSE(none.time_columns[0].min);
    ASSERT_EQ(none.id_candidates.size(), 1u);
    EXPECT_EQ(none.id_candidates[0].confidence, 0.85);
}

// More distinct texts than the counts are first sized for: every repeat still lands on its text.
TEST(ProfileRows, TopValuesCountEveryRepeatAmongManyDistinctTexts) {
    std::vector<Json> values;
    // 15000 rows over 5000 texts give each text a count of 3. The extra rows below raise v4999 to
    // 3 + 5 = 8 and v7 to 3 + 1 = 4.
    for (int i = 0; i < 15000; ++i) values.push_back(Json("v" + std::to_string(i % 5000)));
    for (int i = 0; i < 5; ++i) values.push_back(Json("v4999"));
    values.push_back(Json("v7"));
    const ColumnProfile c = profile_rows(table("t", {"c"}), DataProfileOptions(), rows_of(values)).columns[0];
    // The list is cut to 50 entries, highest count first.
    ASSERT_EQ(c.top_values.size(), 50u);
    EXPECT_EQ(c.top_values[0].value, "v4999");
    EXPECT_EQ(c.top_values[0].count_estimate, 8u);
    EXPECT_EQ(c.top_values[1].value, "v7");
    EXPECT_EQ(c.top_values[1].count_estimate, 4u);
    std::set<std::string> seen;
    // The other 48 places go to texts tied at 3. Which of them get in is left open, but none may
    // appear twice: a repeated text would mean its count had been split.
    for (size_t i = 2; i < c.top_values.size(); ++i) {
        EXPECT_EQ(c.top_values[i].count_estimate, 3u) << c.top_values[i].value;
        EXPECT_TRUE(seen.insert(c.top_values[i].value).second) << c.top_values[i].value;
    }
    // The distinct bound of 2000 limits only this estimate. v4999 first appears after 4999 other
    // texts and is still counted in full.
    EXPECT_EQ(c.distinct_estimate, 2000u);
}

TEST(BuildDataProfile, AFailingTableKeepsItsColumnsAndAddsANoteAfterTheEngineNote) {
    std::vector<std::string> sent;
    SampleQuery query = [&](const std::string& sql) -> QueryResult {
        // The statement is recorded before the throw, so a failing query counts as sent.
        sent.push_back(sql);
        if (sql.find("broken") != std::string::npos) throw std::runtime_error("no such table");
        return QueryResult::make({"id"}, {{Json(1)}});
    };
    std::string schema =
        R"({"engine_kind":"mongodb","tables":[{"name":"good","columns":[{"name":"id","data_type":"int","nullable":false}]},)"
        R"({"name":"broken","columns":[{"name":"amount","data_type":"double","nullable":true}]}]})";
    DataProfile p = build_data_profile(query, schema, "sig", DataProfileOptions(), "mongodb");
    ASSERT_EQ(p.notes.size(), 2u);
    EXPECT_EQ(p.notes[0],
              "MongoDB engine uses a restricted SELECT subset; profiling uses sampling and avoids GROUP BY/JOIN.");
    // The text of the exception goes into the note, and the exception itself does not leave
    // build_data_profile.
    EXPECT_EQ(p.notes[1], "Profiling failed for table 'broken': no such table (continuing with partial context)");
    ASSERT_EQ(p.tables.size(), 2u);
    // These hints need no rows: they come from the name amount and the type double. The null rate
    // would need rows and is absent.
    EXPECT_EQ(p.tables[1].columns[0].role_hints, (std::vector<std::string>{"currency", "metric"}));
    EXPECT_FALSE(p.tables[1].columns[0].null_rate);

    // A schema without tables throws out of the whole build, unlike a single table whose query
    // fails.
    EXPECT_THROW(build_data_profile(query, R"({"engine_kind":"x"})", "sig", DataProfileOptions(), "x"), std::exception);
    EXPECT_EQ(sent.size(), 2u);  // the unreadable schema sent nothing
    // A table bound of 0 leaves no tables even though the schema lists two.
    EXPECT_TRUE(build_data_profile(query, schema, "sig", {0, 24, 1000}, "mongodb").tables.empty());
}

TEST(DataProfileDocument, StoredFormOmitsAbsentKeys) {
    // The missing engine kind loses its key, whereas the empty tables and notes are written as
    // empty lists. The keys keep a fixed order that is not alphabetical, and the whole text is
    // compared, indentation included.
    DataProfile p{"abc", std::nullopt, "2026-01-01T00:00:00+00:00", {}, {}};
    EXPECT_EQ(p.to_stored_text(),
              "{\n  \"schema_signature\": \"abc\",\n  \"generated_at_iso\": \"2026-01-01T00:00:00+00:00\",\n"
              "  \"tables\": [],\n  \"notes\": []\n}");
}

}  // namespace
}  // namespace varnoth::quality
