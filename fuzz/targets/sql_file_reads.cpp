// SQL a user, a model or the agent wrote, named for the files it would read before the embedded
// engine prepares it: the parse's walk, and the token reader for statements without an AST (the
// first byte picks EXPLAIN in front, so that road is taken as often).
#include "sql/file_reads.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

// The parser's database lives until the process ends, by design; what DuckDB holds for it is
// reached only through DuckDB's own allocator, where the leak checker does not look.
extern "C" const char* __lsan_default_suppressions() { return "leak:libduckdb.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 2);
    const std::string sql = (road.pick ? "EXPLAIN " : "") + std::string(road.rest);
    fuzz::read_or_refused([&] {
        for (const sql::FileRead& read : sql::name_file_reads(sql))
            fuzz::expect(read.paths.empty() || read.not_literal.empty(), "a read with paths names no literal");
        (void)sql::functions_called(sql, {"json_structure", "json_tree"});
    });
    return 0;
}
