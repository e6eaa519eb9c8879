// The REST table catalogs' answers (Unity Catalog, BigLake's Iceberg metastore) as the catalog
// clients read them: the first byte picks the catalog and the call (reading a table back, or
// registering one, which asks whether the table exists and then creates or updates it), the rest
// is up to two answers separated by NUL bytes ("HTTP nnn\n" before one gives its status): the
// table's answer, then the write's. Every failure is a catalog error of its kind.
#include "lakehouse_catalogs/biglake_catalog.hpp"
#include "lakehouse_catalogs/unity_catalog.hpp"
#include "support/fuzz_input.hpp"
#include "support/peer.hpp"
#include "support/table_spec.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;
using namespace varnoth::lakehouse_catalogs;

namespace {

const lakehouse::LakehouseTableId kId{"main", "sales", "orders"};
const std::string kUnityTable = "/unity/api/2.1/unity-catalog/tables/main.sales.orders";
const std::string kUnityTables = "/unity/api/2.1/unity-catalog/tables";
const std::string kBigLakeTables = "/biglake/projects/p/locations/us/catalogs/c/databases/sales/tables";
const lakehouse::LakehouseTableSpec kSpec = fuzz::orders_table(kId, lakehouse::LakehouseTableFormat::Iceberg,
                                                               "s3://bucket/warehouse/orders/metadata/v3.metadata.json");

struct Catalogs {
    fuzz::Peer peer;
    std::unique_ptr<UnityLakehouseCatalog> unity =
        UnityLakehouseCatalog::from_config({peer.url("/unity"), "dapi-fuzz", 2});
    std::unique_ptr<BigLakeLakehouseCatalog> biglake =
        BigLakeLakehouseCatalog::from_config({"p", "us", "c", "ya29.fuzz", peer.url("/biglake"), 2});
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Catalogs c;
    const fuzz::Road road = fuzz::pick_road(fuzz::as_text(data, size), 4);
    std::vector<fuzz::PeerAnswer> answers = fuzz::split_answers(road.rest, 2);
    const fuzz::PeerAnswer write = answers.size() > 1 ? answers[1] : fuzz::PeerAnswer{"{}"};
    c.peer.clear();
    const bool unity = road.pick % 2 == 0;
    const std::string table = unity ? kUnityTable : kBigLakeTables + "/orders";
    // The table's path answers the existence check, then an update; the collection a create.
    c.peer.answers(table, {answers[0], write});
    c.peer.answers(unity ? kUnityTables : kBigLakeTables, {write});
    lakehouse::LakehouseCatalog& catalog = unity ? static_cast<lakehouse::LakehouseCatalog&>(*c.unity) : *c.biglake;
    try {
        const lakehouse::LakehouseTableRef ref = road.pick < 2 ? catalog.get_table(kId) : catalog.register_table(kSpec);
        fuzz::expect(ref.id == kId, "a table read back is the one asked for");
        (void)ref.to_json().dump();
    } catch (const lakehouse::LakehouseCatalogError&) {
    }
    return 0;
}
