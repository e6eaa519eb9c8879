// A loopback BigLake metastore (v1 tables of one catalog): tables kept by database and table, the
// bearer token checked on every request (401 otherwise), create by ?tableId=, update only with
// ?updateMask=*, every request recorded with its raw target.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace varnoth::fakes {

class BigLakeFake {
public:
    struct Seen {
        std::string method;
        std::string target;
        std::string body;
    };

    explicit BigLakeFake(std::string token);

    std::string base_url() const { return server_.base_url(); }
    bool has_table(const std::string& database, const std::string& table);
    std::vector<Seen> requests();

private:
    void handle(const httplib::Request& req, httplib::Response& res);

    std::string token_;
    std::mutex mutex_;
    std::map<std::string, nlohmann::ordered_json> tables_;  // "database/table"
    std::vector<Seen> seen_;
    int version_ = 0;
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
