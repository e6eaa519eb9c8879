// A Trino coordinator on loopback speaking the statement protocol: POST /v1/statement answers with
// the first page of the scripted query, every later page is reached through the `nextUri` the fake
// writes into the page before it, and DELETE of a `nextUri` records a cancel. Queries are scripted
// by their exact SQL text; an unscripted query gets an error page, as a coordinator would for a
// query it cannot run.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace varnoth::fakes {

class TrinoFake {
public:
    using Json = nlohmann::ordered_json;

    struct Recorded {
        std::string method;
        std::string path;
        std::string body;
        httplib::Headers headers;
        std::string header(const std::string& name) const;
        bool has_header(const std::string& name) const { return headers.count(name) > 0; }
    };

    TrinoFake();                                        // plain HTTP on 127.0.0.1
    explicit TrinoFake(const TestCertificates& certs);  // HTTPS as localhost
    ~TrinoFake();

    // The pages of the answer to `sql`, in order; the fake adds "id" and each "nextUri".
    void script(const std::string& sql, std::vector<Json> pages);
    // A query that never ends: every page is `page`, with a fresh `nextUri`.
    void script_endless(const std::string& sql, Json page);
    // A large answer held as one page: `page`, `times` pages in all.
    void script_repeated(const std::string& sql, Json page, size_t times);
    // A query answered by one page given as text, sent as it is (no id or nextUri added): a page
    // too large to be held as a tree in the fake.
    void script_text(const std::string& sql, std::string page);
    // The page of a scripted query whose GET waits until a DELETE arrives (or 5 s pass).
    void hold_page(const std::string& sql, size_t page);
    // Waits until a GET for a held page has arrived and is being held; false after `limit`.
    bool wait_until_holding(std::chrono::milliseconds limit) const;
    // The next `count` requests (any method) answer with `status` and a text body, or with a body
    // that breaks off after its first bytes when `cut`.
    void fail_next(int status, int count = 1, bool cut = false);
    // Requests without this Basic auth pair get 401.
    void require_basic_auth(const std::string& user, const std::string& password);

    int port() const { return server_.port(); }
    std::string base_url() const { return server_.base_url(); }
    std::vector<Recorded> requests() const;
    size_t deletes() const;
    // Waits until `count` DELETEs have arrived (the engine sends them aside); false after `limit`.
    bool wait_for_deletes(size_t count, std::chrono::milliseconds limit) const;
    // From now on a DELETE is counted and then never answered, until the fake is destroyed.
    void hold_deletes();

private:
    struct Query {
        std::vector<Json> pages;
        std::optional<size_t> held;
        bool endless = false;
        size_t repeats = 0;  // pages[0] this many times, when not 0
        std::string text;    // the one page as text, when not empty
    };
    void install();
    httplib::Server::HandlerResponse gate(const httplib::Request& req, httplib::Response& res);
    void answer_page(const std::string& query_id, size_t page, httplib::Response& res);

    FakeHttpServer server_;
    mutable std::mutex mutex_;
    mutable std::condition_variable deleted_;
    mutable std::condition_variable holding_changed_;
    std::map<std::string, Query> scripts_;              // by SQL text
    std::map<std::string, std::string> running_;        // query id -> SQL text
    std::vector<Recorded> requests_;
    size_t deletes_ = 0;
    bool holding_ = false;
    bool hold_deletes_ = false;
    bool stopping_ = false;  // releases the DELETEs held
    size_t next_id_ = 0;
    int fail_status_ = 0;
    int fail_count_ = 0;
    bool fail_cut_ = false;
    std::optional<std::string> expected_auth_;
};

}  // namespace varnoth::fakes
