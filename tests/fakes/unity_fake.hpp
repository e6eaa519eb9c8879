// A loopback Unity Catalog (2.1 tables endpoints): tables kept by full name, the bearer token
// checked on every request as the service does (401 otherwise), every request recorded with its
// raw target, and a scripted status for the next request when a test needs one.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::fakes {

class UnityFake {
public:
    struct Seen {
        std::string method;
        std::string target;  // raw, as sent
        std::string authorization;
        std::string body;
    };
    struct Scripted {
        int status;
        std::string body;
        int delay_ms = 0;  // before answering
    };

    explicit UnityFake(std::string token);

    std::string base_url() const { return server_.base_url(); }
    void put_table(const std::string& full_name, nlohmann::ordered_json table);
    bool has_table(const std::string& full_name);
    // Answers the next requests with these instead of serving them, in order.
    void script(std::vector<Scripted> answers);
    std::vector<Seen> requests();

private:
    void handle(const httplib::Request& req, httplib::Response& res);

    std::string token_;
    std::mutex mutex_;
    std::map<std::string, nlohmann::ordered_json> tables_;
    std::vector<Scripted> scripted_;
    std::vector<Seen> seen_;
    FakeHttpServer server_;
};

}  // namespace varnoth::fakes
