// Connection settings of the test PostgreSQL server, from VARNOTH_TEST_PG_* (scripts/test.sh
// starts it). Without them a test skips, unless VARNOTH_REQUIRE_SERVICES=1, where it fails, so a
// server that did not start cannot pass green.
#pragma once
#include "query_engine/pg_pool.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace varnoth::testing {

inline std::optional<PgConnectSettings> pg_test_settings() {
    auto env = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v || !*v) return std::nullopt;
        return std::string(v);
    };
    auto host = env("VARNOTH_TEST_PG_HOST"), port = env("VARNOTH_TEST_PG_PORT"), user = env("VARNOTH_TEST_PG_USER"),
         pass = env("VARNOTH_TEST_PG_PASSWORD"), db = env("VARNOTH_TEST_PG_DB");
    if (!host || !port || !user || !pass || !db) return std::nullopt;
    PgConnectSettings s;
    s.host = *host;
    s.port = static_cast<uint16_t>(std::stoi(*port));
    s.user = *user;
    s.password = *pass;
    s.database = *db;
    s.ssl_mode = "disable";
    return s;
}

// A libpq connection string for the settings, for tests that set up tables themselves.
inline std::string pg_conninfo(const PgConnectSettings& s) {
    return "host=" + s.host + " port=" + std::to_string(s.port) + " user=" + s.user + " password=" + s.password +
           " dbname=" + s.database + " connect_timeout=5";
}

inline std::string pg_test_ca() {
    const char* v = std::getenv("VARNOTH_TEST_PG_CA");
    return v ? v : "";
}

inline bool services_required() {
    const char* v = std::getenv("VARNOTH_REQUIRE_SERVICES");
    return v && std::string(v) == "1";
}

}  // namespace varnoth::testing

// In a test body: declares `var` as the test server's settings, or skips the test when there is
// none (fails instead when VARNOTH_REQUIRE_SERVICES=1).
#define VARNOTH_TEST_PG_OR_SKIP(var)                                                        \
    auto var = ::varnoth::testing::pg_test_settings();                                      \
    if (!var) {                                                                             \
        if (::varnoth::testing::services_required()) FAIL() << "VARNOTH_TEST_PG_* is not set"; \
        GTEST_SKIP() << "no test PostgreSQL server (VARNOTH_TEST_PG_* unset)";              \
    }
