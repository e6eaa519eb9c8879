// Runs over a small CSV and Parquet folder (customers, dim_customer, orders) made the active
// folder engine, and reading back what a run wrote into its out folder.
#pragma once
#include "query_engine/embedded/embedded_session.hpp"
#include "query_engine/embedded/local_file_engine.hpp"
#include "run_fixture.hpp"

#include <filesystem>
#include <fstream>
#include <memory>

namespace varnoth::testing {

namespace fs = std::filesystem;

// Builds a small data folder on disk, loads it into a LocalFileEngine and installs that engine as
// the app's active one, so code that asks the app for its engine queries these tables. The base
// SetUp runs first because the paths hang below its dir_ and the engine goes into its runtime_.
class FolderRunTest : public RunTest {
protected:
    void SetUp() override {
        RunTest::SetUp();
        // fs::canonical throws on a path that does not exist, so both folders must be there before
        // a session is opened on either.
        fs::create_directories(data());
        fs::create_directories(out());
        std::ofstream(data() / "customers.csv") << "id,name,city\n1,ann,Oslo\n2,bob,Rome\n3,cy,Oslo\n";
        // Against customers.csv, customer 1 is unchanged, 2 differs (Paris here, Rome there) and 3
        // has no row yet.
        std::ofstream(data() / "dim_customer.csv")
            << "customer_id,city,valid_from,valid_to,is_current\n1,Oslo,2026-01-01,,true\n2,Paris,2026-01-01,,true\n";
        embedded::EmbeddedSession writer({{fs::canonical(data())}, {}});
        writer.run_trusted("COPY (SELECT * FROM (VALUES (10, 1, 25.0), (11, 2, 5.0), (12, 3, 40.0), (13, 1, 15.0)) "
                           "t(order_id, customer_id, amount)) TO '" +
                           (data() / "orders.parquet").string() + "' (FORMAT parquet)");
        auto engine = std::make_shared<LocalFileEngine>(data());
        // Discovery comes after all three files are written, so that it finds each of them.
        engine->discover_and_load_files();
        runtime_->app->active_engine->set(engine);
    }
    void TearDown() override {
        runtime_->app->active_engine->set(nullptr);
        RunTest::TearDown();
    }
    fs::path data() const { return dir_ / "data"; }
    fs::path out() const { return dir_ / "out"; }

    QueryResult read_back(const std::string& sql) {
        embedded::EmbeddedSession reader({{fs::canonical(out())}, {}});
        return reader.execute_query(sql);
    }
};

}  // namespace varnoth::testing
