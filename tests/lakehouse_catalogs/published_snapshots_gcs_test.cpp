// The snapshot service over Google Cloud Storage: the same Delta table in the loopback bucket,
// reached with the service-account key of the default sink profile's keychain secret.
#include "gcs_fixture.hpp"
#include "identity/connection_secrets.hpp"
#include "identity_fixture.hpp"
#include "lakehouse_catalogs/published_snapshots.hpp"
#include "snapshot_fixtures.hpp"

namespace varnoth::testing {
namespace {

class GcsSnapshots : public GcsLoopbackTest {
protected:
    GcsSnapshots() : GcsLoopbackTest("lake") {
        for (const auto& [name, bytes] : delta_table_files()) fake_.put("t/orders/" + name, bytes);
        set_default_sink_profile(rt.kb(), Json::parse(R"({"lakehouse":{"gcs":{"bucket":"lake"}}})"), "gcs-key");
        const Json secret = {{"lakehouse", {{"gcs", {{"service_account_input", key_}}}}}};
        save_credential_secret(*keychain, rt.kb().get_active_workspace_id(), "gcs-key", secret.dump());
        add_asset(rt.kb(), "orders", "gcs://lake/t/orders", "delta");

        const std::string endpoint = fake_.endpoint();
        access.transport.env = [endpoint](const std::string& name) -> std::optional<std::string> {
            if (name == "STORAGE_EMULATOR_HOST") return endpoint;
            return std::nullopt;
        };
        access.gcs_auth.endpoints.token_uri = fake_.token_uri();
        access.gcs_auth.env = google::Environment::system();
        // Must follow the assignment above, which replaces the whole env object. Answering nullopt
        // for each name keeps variables set on the test machine from choosing other credentials.
        access.gcs_auth.env.var = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    }

    // Declared before rt, which is built from it; both then share one keychain.
    std::shared_ptr<InMemoryKeychain> keychain = std::make_shared<InMemoryKeychain>();
    IdentityRuntime rt{keychain};
    lakehouse_catalogs::CloudAccessOptions access;
};

TEST_F(GcsSnapshots, ListsPeeksAndDiffsThroughTheKeychainKey) {
    using namespace lakehouse_catalogs;
    EXPECT_EQ(list_published_asset_snapshots(rt.kb(), *keychain, "orders", access).size(), 3u);
    const QueryResult rows = read_published_asset_snapshot_limited(rt.kb(), *keychain, "orders", "1", 100, access);
    // Version 1 holds part-0.parquet with 3 rows and part-1.parquet with 2, so 5 rows, well below
    // the limit of 100.
    EXPECT_EQ(rows.row_count, 5u);
    const auto diff = diff_published_asset_snapshots(rt.kb(), *keychain, "orders", "1", "2", access);
    EXPECT_EQ(diff.added_files, std::vector<std::string>{"part-2.parquet"});
    EXPECT_EQ(diff.removed_files, std::vector<std::string>{"part-0.parquet"});
}

}  // namespace
}  // namespace varnoth::testing
