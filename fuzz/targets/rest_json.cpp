// A REST endpoint's JSON document as the REST engine takes it at connect: fetched, its row array
// found (by the pointer, or searched for), each row flattened and registered as a table, then
// listed and read as the page reads it. An input "pointer NUL document" gives the pointer.
#include "query_engine/cloud/rest_json_engine.hpp"
#include "query_engine/records.hpp"
#include "support/embedded_limits.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <optional>

using namespace varnoth;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_embedded_target();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz::Peer peer;
    std::string_view document = fuzz::as_text(data, size);
    std::optional<std::string> pointer;
    if (const size_t nul = document.substr(0, 256).find('\0'); nul != std::string_view::npos) {
        pointer = std::string(document.substr(0, nul));
        document.remove_prefix(nul + 1);
    }
    peer.answer("/rows", document);
    fuzz::read_or_refused([&] {
        const auto engine = RestJsonEngine::connect(peer.url("/rows"), pointer, "rows", {});
        (void)engine->get_schema_info("", "");
        (void)compact_json(engine->execute_query_limited("SELECT * FROM " + engine->table_name(), 10000));
    });
    return 0;
}
