// A BigQuery fake on loopback, a service-account key made once per test binary, and engine
// endpoints that point only at the fake with an injected environment (no real HOME or variables).
#pragma once
#include "fakes/bigquery_fake.hpp"
#include "query_engine/bigquery/bigquery_engine.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace varnoth::testing {

// A private temporary folder, removed with the object.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "varnoth-bq-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path write(const std::filesystem::path& relative, const std::string& text) const {
        auto file = path_ / relative;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
        return file;
    }

private:
    std::filesystem::path path_;
};

inline const fakes::TestServiceAccount& test_account() {
    static TempFolder folder;
    static fakes::TestServiceAccount account = fakes::make_test_service_account(folder.path() / "sa");
    return account;
}

// An environment of exactly these variables, reading real files (the tests' own temp folders).
inline google::Environment env_of(std::map<std::string, std::string> vars) {
    google::Environment env = google::Environment::system();
    env.var = [vars = std::move(vars)](const std::string& name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    return env;
}

// Endpoints that reach only `fake`, with an environment of exactly `vars` (no metadata server
// unless they name one).
inline bigquery::Endpoints fake_endpoints(const fakes::BigQueryFake& fake, std::map<std::string, std::string> vars = {}) {
    bigquery::Endpoints e;
    e.service_root = fake.service_root();
    e.auth.token_uri = fake.token_uri();
    e.auth.timeout = std::chrono::seconds(5);
    e.auth.metadata_timeout = std::chrono::seconds(2);
    if (!vars.count("GCE_METADATA_HOST")) vars["GCE_METADATA_HOST"] = "127.0.0.1:9";
    e.env = env_of(std::move(vars));
    e.request_timeout = std::chrono::seconds(5);
    e.results_wait = std::chrono::milliseconds(50);
    return e;
}

class BigQueryTest : public ::testing::Test {
protected:
    BigQueryTest() {
        fake.trust_service_account(test_account());
        fake.add_dataset("proj", "sales", "EU");
    }

    bigquery::Endpoints endpoints(std::map<std::string, std::string> vars = {}) const {
        return fake_endpoints(fake, std::move(vars));
    }

    std::string key() const { return key_for(fake); }
    static std::string key_for(const fakes::BigQueryFake& service) { return test_account().key_json(service.token_uri()); }

    BigQueryEngine engine(const std::string& project = "proj", const std::string& dataset = "sales") const {
        return BigQueryEngine(project, dataset, key(), endpoints());
    }

    static std::string error_of(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        ADD_FAILURE() << "no error";
        return {};
    }

    fakes::BigQueryFake fake;
};

}  // namespace varnoth::testing
