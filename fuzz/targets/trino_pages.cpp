// A Trino coordinator's answer pages as the engine follows them: the input holds up to eight pages
// separated by NUL bytes, the first the answer to the query's POST, each next one the answer to a
// GET of $PEER/v1/statement/executing/N (N counting from 1). The first byte picks the call: a
// capped query, the same written as text (which must match the record's text), the schema
// listing built from the rows, or a count (which must agree with the capped query's rows).
#include "query_engine/records.hpp"
#include "query_engine/trino/trino_engine.hpp"
#include "support/count_agrees.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;

namespace {

struct Coordinator {
    fuzz::Peer peer;
    TrinoEngine engine{settings(peer)};

    static TrinoSettings settings(const fuzz::Peer& peer) {
        TrinoSettings s;
        s.host = "127.0.0.1";
        s.port = static_cast<uint16_t>(std::stoi(peer.authority().substr(peer.authority().find(':') + 1)));
        s.catalog = "hive";
        s.schema = "web";
        s.request_timeout = std::chrono::milliseconds(2000);
        // A peer that hands out pages for ever is stopped within the input's time.
        s.follow.deadline = std::chrono::milliseconds(1000);
        return s;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Coordinator c;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 4);
    const std::vector<fuzz::PeerAnswer> pages = fuzz::split_answers(road.rest);
    c.peer.clear();
    c.peer.answers("/v1/statement", {pages[0]});
    for (size_t i = 1; i < pages.size(); ++i) c.peer.answers("/v1/statement/executing/" + std::to_string(i), {pages[i]});
    fuzz::read_or_refused([&] {
        switch (road.pick) {
            case 0: (void)c.engine.execute_query_capped("SELECT 1", ResultCaps{}).result.to_json().dump(); break;
            case 1: {  // written as text, the rows read as the record writes them
                std::string text, record;
                c.engine.execute_query_text_capped("SELECT 1", ResultCaps{}).result.write_json(text);
                c.engine.execute_query_capped("SELECT 1", ResultCaps{}).result.write_json(record);
                fuzz::expect(text == record, "a result written as text reads as its record writes it");
                break;
            }
            case 2: (void)compact_json(c.engine.get_schema_info("", "")); break;
            default: fuzz::expect_count_agrees(c.engine, "SELECT 1"); break;
        }
    });
    return 0;
}
