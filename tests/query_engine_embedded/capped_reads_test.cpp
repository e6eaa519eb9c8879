// Answers read under the caps stop where the caps cut: the rows kept and the reason are exactly
// those of the caps applied to the whole answer, in the record and in the text, whichever chunk
// the cut falls in and whatever the rows hold; what comes after the cut is never converted.
#include "query_engine/embedded/embedded_session.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace varnoth {
namespace {

// Rows of every size class: escapes, text that is not ASCII, control characters, nested values
// holding texts, maps, BLOBs, NULLs, and one long text every 700 rows; 5,000 rows, three chunks.
const char* const kRows =
    "SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE repeat(chr(1) || 'é\"\\\\', i % 11) END AS s, "
    "CASE WHEN i % 700 = 3 THEN repeat('x', 30000) END AS long_text, "
    "[repeat('q\"', i % 5), NULL] AS l, {'k': i, 'v': repeat(chr(10), i % 3)} AS st, "
    "MAP {'a' || (i % 4): repeat('m', i % 6)} AS m, ('\\x00\\x7F' || i)::BLOB AS b, i * 0.5 AS d "
    "FROM range(5000) t(i)";

struct Sized {
    QueryResult whole;
    std::vector<uint64_t> ends;  // the bytes of rows 0..i, each row's compact text
};

Sized whole_answer(const embedded::EmbeddedSession& session, const std::string& sql) {
    Sized out{session.execute_query(sql), {}};
    uint64_t total = 0;
    std::string text;
    for (const Row& row : out.whole.rows) {
        text.clear();
        write_row_json(text, row);
        out.ends.push_back(total += text.size());
    }
    return out;
}

// Byte caps at, just below and just above the ends of rows on both sides of the chunk edges,
// and row caps at and around the same edges.
std::vector<ResultCaps> caps_around_the_edges(const Sized& sized) {
    std::vector<ResultCaps> caps{{10000, 5}, {10000, UINT64_MAX / 2}, {4999, UINT64_MAX / 2}};
    for (size_t row : {size_t{0}, size_t{1}, size_t{2}, size_t{2047}, size_t{2048}, size_t{4100}}) {
        if (row >= sized.ends.size()) continue;
        const uint64_t end = sized.ends[row];
        for (uint64_t byte_cap : {end - 1, end, end + 1}) caps.push_back({10000, byte_cap});
        caps.push_back({row + 1, end});  // both caps cut after this row: the row cap's reason
    }
    return caps;
}

void expect_cut_as_the_whole(const embedded::EmbeddedSession& session, const std::string& sql) {
    const Sized sized = whole_answer(session, sql);
    ASSERT_FALSE(sized.whole.rows.empty()) << sql;
    for (const ResultCaps& caps : caps_around_the_edges(sized)) {
        const std::string label = sql.substr(0, 60) + " caps " + std::to_string(caps.row_cap) + "/" +
                                  std::to_string(caps.byte_cap);
        const Capped<QueryResult> expected = apply_result_caps(sized.whole, caps);
        const Capped<QueryResult> record = session.execute_query_capped(sql, caps);
        EXPECT_EQ(record.result.to_json(), expected.result.to_json()) << label;
        EXPECT_EQ(record.truncation_reason, expected.truncation_reason) << label;
        EXPECT_EQ(record.truncated, expected.truncated) << label;
        const Capped<ResultText> text = session.execute_query_text_capped(sql, caps);
        std::string written, expected_text;
        text.result.write_json(written);
        expected.result.write_json(expected_text);
        EXPECT_EQ(written, expected_text) << label;
        EXPECT_EQ(text.truncation_reason, expected.truncation_reason) << label;
    }
}

TEST(CappedReads, KeepTheRowsAndReasonOfTheCapsOnTheWholeAnswer) {
    embedded::EmbeddedSession session;
    expect_cut_as_the_whole(session, kRows);
    // A sort takes the limit; the rest are read only as far as the caps go.
    expect_cut_as_the_whole(session, std::string(kRows) + " ORDER BY i DESC");
}

// Long texts of bytes escaped six times over, also nested in lists of lists, maps and structs, where a cut falls
// inside a value that is measured before it is built.
TEST(CappedReads, LongValuesNestedOrNotAreCutAsTheWholeAnswerIs) {
    embedded::EmbeddedSession session;
    session.run_trusted("CREATE TABLE big AS SELECT i, repeat(chr(1), 50000) AS s FROM range(3) t(i)");
    for (const char* sql : {"SELECT i, s FROM big ORDER BY i", "SELECT i, [[s], [s, NULL]] AS l FROM big ORDER BY i",
                            "SELECT i, MAP {'a': s, 'b': s} AS m FROM big ORDER BY i",
                            // Both keys are written as null: the second value replaces the first.
                            "SELECT i, MAP {'inf'::DOUBLE: s || s, '-inf'::DOUBLE: 'v'} AS m FROM big ORDER BY i",
                            "SELECT i, {'a': s, 'b': [s]} AS st FROM big", "SELECT i, s::BLOB AS b FROM big"})
        expect_cut_as_the_whole(session, sql);
}

// The same text read again on a pooled connection answers what the view, the table and the file
// hold now, or fails as a fresh read would.
TEST(CappedReads, AReadRunAgainAnswersWhatItsSourcesHoldNow) {
    embedded::EmbeddedSession session;
    const std::string csv = (session.temp().path() / "t.csv").string();
    const auto write_csv = [&](const std::string& text) {
        std::ofstream(csv, std::ios::trunc) << text;
    };
    const auto read = [&](const std::string& sql) {
        return session.execute_query_capped(sql, ResultCaps{100, 1 << 20}).result.to_json().dump();
    };
    const std::string from_file = "SELECT * FROM read_csv('" + csv + "')";
    write_csv("a\n1\n");
    session.run_trusted("CREATE TABLE t AS SELECT 1 AS a");
    session.run_trusted("CREATE VIEW v AS SELECT a FROM t");
    const std::string first_view = read("SELECT * FROM v"), first_file = read(from_file);

    session.run_trusted("INSERT INTO t VALUES (2)");
    session.run_trusted("CREATE OR REPLACE VIEW v AS SELECT a, a * 10 AS b FROM t");
    write_csv("x,y\nu,v\nw,z\n");
    const std::string view_now = read("SELECT * FROM v"), file_now = read(from_file);
    EXPECT_NE(view_now, first_view);
    EXPECT_EQ(view_now, session.execute_query("SELECT a, a * 10 AS b FROM t").to_json().dump());
    EXPECT_NE(file_now, first_file);
    EXPECT_NE(file_now.find("\"y\""), std::string::npos) << file_now;

    session.run_trusted("DROP VIEW v");
    EXPECT_THROW(read("SELECT * FROM v"), Error);
    std::filesystem::remove(csv);
    EXPECT_THROW(read(from_file), Error);
}

// Nothing of a capped read outlives its call: sixteen reads of one 84 MB CSV file, each of its own
// text, run in a session of 400 MB (a statement kept prepared for the next read of its text would
// pin the CSV reader's 30 MB buffer each, and run this one out of memory).
TEST(CappedReads, NothingOfAReadOutlivesItsCall) {
    setenv("VARNOTH_EMBEDDED_MEMORY_LIMIT", "400MB", 1);
    embedded::EmbeddedSession session;
    unsetenv("VARNOTH_EMBEDDED_MEMORY_LIMIT");
    const std::string csv = (session.temp().path() / "wide.csv").string();
    {
        std::ofstream out(csv);
        out << "a,b,c\n";
        const std::string pad(200, 'x');
        for (int i = 0; i < 400000; ++i) out << i << ',' << pad << ',' << i * 2 << '\n';
    }
    for (int i = 0; i < 16; ++i) {
        const std::string sql = "SELECT * FROM read_csv('" + csv + "') WHERE a > " + std::to_string(i);
        EXPECT_EQ(session.execute_query_capped(sql, ResultCaps{100, 1 << 20}).result.rows.size(), 100u) << sql;
    }
}

}  // namespace
}  // namespace varnoth
