// Connection settings of the test PostgreSQL server, from VARNOTH_TEST_PG_* (scripts/test.sh
// starts it). Without them a test skips, unless VARNOTH_REQUIRE_SERVICES=1, where it fails, so a
// server that did not start cannot pass green.
//
// Test binaries run in parallel against the one server, and listing the tables (configure, describe,
// bronze registration) sees every table of the database. So each test process works in a database
// of its own, created on first use and dropped when the process ends: what one binary creates never
// shows in another's listing.
#pragma once
#include "query_engine/pg_pool.hpp"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

namespace varnoth::testing {

// The server and database VARNOTH_TEST_PG_* name, shared by every test process.
inline std::optional<PgConnectSettings> pg_shared_settings() {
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

// This process's database: made from template1 on first use, dropped at exit by the process that
// made it (not by a forked child). WITH (FORCE) ends connections a leaked engine still holds.
class PgOwnDatabase {
public:
    explicit PgOwnDatabase(const PgConnectSettings& shared) : shared_(shared), owner_(getpid()) {
        name_ = "varnoth_test_" + std::to_string(owner_) + "_" + std::to_string(std::random_device{}() % 1000000);
        if (std::string error = run("CREATE DATABASE \"" + name_ + "\""); !error.empty())
            throw std::runtime_error("cannot create this test process's database (the role needs CREATEDB): " +
                                     error);
    }
    ~PgOwnDatabase() {
        if (getpid() == owner_) run("DROP DATABASE IF EXISTS \"" + name_ + "\" WITH (FORCE)");
    }
    PgOwnDatabase(const PgOwnDatabase&) = delete;
    PgOwnDatabase& operator=(const PgOwnDatabase&) = delete;

    const std::string& name() const { return name_; }

private:
    // Runs one statement on the shared database; returns the server's error, empty on success.
    std::string run(const std::string& sql) const {
        PGconn* con = PQconnectdb(pg_conninfo(shared_).c_str());
        std::string error;
        if (PQstatus(con) != CONNECTION_OK) {
            error = PQerrorMessage(con);
        } else {
            PGresult* r = PQexec(con, sql.c_str());
            if (PQresultStatus(r) != PGRES_COMMAND_OK) error = PQresultErrorMessage(r);
            PQclear(r);
        }
        PQfinish(con);
        return error;
    }

    PgConnectSettings shared_;
    pid_t owner_;
    std::string name_;
};

// The test server's settings with this process's own database, or nothing without a server.
inline std::optional<PgConnectSettings> pg_test_settings() {
    auto settings = pg_shared_settings();
    if (!settings) return std::nullopt;
    static const PgOwnDatabase own(*settings);
    settings->database = own.name();
    return settings;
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
