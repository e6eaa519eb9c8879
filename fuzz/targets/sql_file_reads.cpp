// SQL a user, a model or the agent wrote, named for the files it would read before the embedded
// engine prepares it: by its trees, as the query roads name it, and as a script (the first byte
// puts EXPLAIN or CREATE ... AS in front, so the token road is taken as often). Where DuckDB parses
// the text, every string of its parse must be one the lexer reads at the same place with the same
// text: a string the lexer misread would hide what follows it from the token road.
#include "sql/file_reads.hpp"
#include "sql/parser.hpp"
#include "support/fuzz_input.hpp"
#include "support/parsed_strings.hpp"

using namespace varnoth;

// The parser's database lives until the process ends, by design; what DuckDB holds for it is
// reached only through DuckDB's own allocator, where the leak checker does not look.
extern "C" const char* __lsan_default_suppressions() { return "leak:libduckdb.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 3);
    const char* prefixes[] = {"", "EXPLAIN ", "CREATE TABLE fuzzed AS "};
    const std::string sql = prefixes[road.pick] + std::string(road.rest);
    fuzz::read_or_refused([&] {
        for (const sql::FileRead& read : sql::name_file_reads(sql))
            fuzz::expect(read.paths.empty() || read.not_literal.empty(), "a read with paths names no literal");
        (void)sql::functions_called(sql, {"json_structure", "json_tree"});
    });
    fuzz::read_or_refused([&] {
        const sql::ParsedSql parsed = sql::parse_sql_as_written(sql);
        if (!parsed.ok() || !parsed.ast) return;
        fuzz::expect(testing::misread_string(sql, parsed).empty(), "the lexer misreads a string DuckDB parses");
        for (const sql::FileRead& read : sql::file_reads_in_trees(parsed))
            fuzz::expect(read.paths.empty() || read.not_literal.empty(), "a read with paths names no literal");
        (void)sql::function_calls_in_trees(parsed, {"json_structure", "json_tree"});
    });
    return 0;
}
