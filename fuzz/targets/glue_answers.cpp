// The AWS Glue Data Catalog's answers as the app reads them: browsing (the databases and the tables
// of one, page by page, and one table's detail) and the Glue lakehouse catalog (reading a table
// back, registering one). Every call is a POST to one endpoint, so the input's answers, separated
// by NUL bytes ("HTTP nnn\n" before one gives its status), answer the calls in turn; the first byte
// picks the call.
#include "lakehouse_catalogs/glue_browsing.hpp"
#include "lakehouse_catalogs/glue_catalog.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"
#include "support/table_spec.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;
using namespace varnoth::lakehouse_catalogs;

namespace {

const lakehouse::LakehouseTableSpec kSpec =
    fuzz::orders_table({"", "sales", "orders"}, lakehouse::LakehouseTableFormat::Delta, "s3://bucket/warehouse/orders/_delta_log");

struct Glue {
    fuzz::Peer peer;
    GlueCatalogConfig config{"us-east-1", "AKIDEXAMPLE", "wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY", std::nullopt,
                             peer.url(""), "123456789012"};
    std::unique_ptr<GlueLakehouseCatalog> catalog = GlueLakehouseCatalog::from_config(config);
    // A listing that hands out a next token for ever stops within the input's time.
    FollowLimits limits{std::chrono::milliseconds(1000), UINT64_MAX, 1'000'000};
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Glue g;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 5);
    g.peer.clear();
    g.peer.answers("/", fuzz::split_answers(road.rest));
    fuzz::read_or_refused([&] {
        switch (road.pick) {
            case 0:
                for (const GlueDatabase& database : list_glue_databases(g.config, g.limits)) (void)database.to_json().dump();
                break;
            case 1:
                for (const GlueTableSummary& table : list_glue_tables(g.config, "sales", g.limits)) {
                    fuzz::expect(table.database == "sales", "a table listed is of the database asked for");
                    (void)table.to_json().dump();
                }
                break;
            case 2: (void)describe_glue_table(g.config, "sales", "orders").to_json().dump(); break;
            case 3: (void)g.catalog->get_table({"", "sales", "orders"}).to_json().dump(); break;
            default: (void)g.catalog->register_table(kSpec).to_json().dump(); break;
        }
    });
    return 0;
}
