// An Avro object container loaded as a table: its blocks walked, its schema checked, and every
// record converted into rows by the appender, on one embedded session kept across inputs.
#include "query_engine/embedded/avro_table.hpp"
#include "support/embedded_limits.hpp"
#include "support/fuzz_input.hpp"

using namespace varnoth;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_embedded_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const embedded::EmbeddedSession session;
    const fuzz::InputFile file("input.avro", fuzz::as_text(data, size));
    fuzz::read_or_refused([&] {
        embedded::load_avro_table(session, file.path(), "t");
        // Read back as a page reads a table: capped as the query guardrails cap it.
        (void)session.execute_query("SELECT * FROM t", CancelToken(), 10000);
    });
    session.run_trusted("DROP TABLE IF EXISTS t");
    return 0;
}
