/*
 * Plays a query coordinator from scripts keyed by SQL text. Each request first passes a gate that
 * records it and may answer with a scripted failure or a 401; a POST then gets an id and its first
 * page, and GETs fetch the later pages by id and number. A page can be held back until a DELETE
 * arrives, which handlers and test coordinate through one mutex and two condition variables.
 */
#include "fakes/trino_fake.hpp"

#include "fakes/broken_body_server.hpp"

#include <chrono>

namespace varnoth::fakes {

namespace {

// Standard base64 with padding, for the Basic auth header: "a:b" encodes to "YTpi" and "a" to
// "YQ==". The casts to unsigned char keep bytes of 0x80 and above from being sign-extended into
// the other bits.
std::string base64(const std::string& in) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for input shorter than two bytes.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8 | (unsigned char)in[i + 2];
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], table[v & 63]};
    }
    if (i + 1 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (unsigned char)in[i] << 16 | (unsigned char)in[i + 1] << 8;
        out += {table[v >> 18 & 63], table[v >> 12 & 63], table[v >> 6 & 63], '='};
    }
    return out;
}

}  // namespace

// An absent header and an empty one both give ""; has_header() tells them apart.
std::string TrinoFake::Recorded::header(const std::string& name) const {
    auto it = headers.find(name);
    return it == headers.end() ? "" : it->second;
}

TrinoFake::TrinoFake() { install(); }

TrinoFake::TrinoFake(const TestCertificates& certs) : server_(certs) { install(); }

// Wakes every waiting handler and then stops the server. The stop has to happen here: server_ is
// declared first and so destroyed last, after the mutex and condition variables its handlers use.
// The lock is released before the stop because woken handlers need it to finish.
TrinoFake::~TrinoFake() {
    {
        std::lock_guard lock(mutex_);
        deletes_ += 1000;  // releases held pages so the server can stop
        stopping_ = true;
    }
    deleted_.notify_all();
    server_.stop();
}

// Replaces the whole entry for this SQL, including a held page, so hold_page() has to come after
// it.
void TrinoFake::script(const std::string& sql, std::vector<Json> pages) {
    std::lock_guard lock(mutex_);
    scripts_[sql] = Query{std::move(pages), std::nullopt};
}

void TrinoFake::script_endless(const std::string& sql, Json page) {
    std::lock_guard lock(mutex_);
    scripts_[sql] = Query{{std::move(page)}, std::nullopt, true};
}

void TrinoFake::script_text(const std::string& sql, std::string page) {
    std::lock_guard lock(mutex_);
    // The null page is a placeholder that makes the page count 1, so page 0 is answered and page 1
    // gets 404.
    Query query{{Json()}, std::nullopt};
    query.text = std::move(page);
    scripts_[sql] = std::move(query);
}

void TrinoFake::script_repeated(const std::string& sql, Json page, size_t times) {
    std::lock_guard lock(mutex_);
    scripts_[sql] = Query{{std::move(page)}, std::nullopt, false, times};
}

void TrinoFake::hold_page(const std::string& sql, size_t page) {
    std::lock_guard lock(mutex_);
    scripts_[sql].held = page;
}

bool TrinoFake::wait_until_holding(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // holding_ stays true once set, so a wait that begins after the GET arrived still succeeds.
    return holding_changed_.wait_for(lock, limit, [&] { return holding_; });
}

void TrinoFake::fail_next(int status, int count, bool cut) {
    std::lock_guard lock(mutex_);
    fail_status_ = status;
    fail_count_ = count;
    fail_cut_ = cut;
}

void TrinoFake::require_basic_auth(const std::string& user, const std::string& password) {
    std::lock_guard lock(mutex_);
    expected_auth_ = "Basic " + base64(user + ":" + password);
}

std::vector<TrinoFake::Recorded> TrinoFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t TrinoFake::deletes() const {
    std::lock_guard lock(mutex_);
    return deletes_;
}

bool TrinoFake::wait_for_deletes(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    // The predicate looks at the running total, so DELETEs that arrived before the call count as
    // well.
    return deleted_.wait_for(lock, limit, [&] { return deletes_ >= count; });
}

void TrinoFake::hold_deletes() {
    std::lock_guard lock(mutex_);
    hold_deletes_ = true;
}

// Runs before routing, so it sees every request, whatever its path. Unhandled passes the request
// on to the routes.
httplib::Server::HandlerResponse TrinoFake::gate(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    requests_.push_back(Recorded{req.method, req.path, req.body, req.headers});
    // Comes before the auth check, so a scripted failure is used up even by a request without
    // valid credentials.
    if (fail_count_ > 0) {
        --fail_count_;
        res.status = fail_status_;
        if (fail_cut_)
            BrokenBodyServer::break_off(res);
        else
            res.set_content("failure body that must not be shown", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    if (expected_auth_ && req.get_header_value("Authorization") != *expected_auth_) {
        res.status = 401;
        res.set_content("Unauthorized", "text/plain");
        return httplib::Server::HandlerResponse::Handled;
    }
    return httplib::Server::HandlerResponse::Unhandled;
}

// Finds the script through the query id and its SQL. An unknown id leaves script at the end of the
// map and gives 404, as does a page past the last one of a query that is not endless.
void TrinoFake::answer_page(const std::string& query_id, size_t page, httplib::Response& res) {
    std::unique_lock lock(mutex_);
    auto running = running_.find(query_id);
    auto script = running == running_.end() ? scripts_.end() : scripts_.find(running->second);
    const bool endless = script != scripts_.end() && script->second.endless;
    const size_t repeats = script == scripts_.end() ? 0 : script->second.repeats;
    // With repeats set to 3 the count is 3 although only one page is stored: pages 0 to 2 are
    // answered and page 3 gets 404.
    const size_t count = repeats ? repeats : script == scripts_.end() ? 0 : script->second.pages.size();
    if (script == scripts_.end() || (page >= count && !endless)) {
        res.status = 404;
        return;
    }
    if (script->second.held == page) {
        // Compared by change rather than by value, so only a DELETE that arrives after this point
        // releases the page.
        size_t before = deletes_;
        holding_ = true;
        holding_changed_.notify_all();
        // Waiting gives up the mutex, which lets the DELETE handler run. The script iterator stays
        // valid meanwhile, as nothing erases from scripts_. The page is sent either way, after the
        // DELETE or the time limit.
        deleted_.wait_for(lock, std::chrono::seconds(5), [&] { return deletes_ != before; });
    }
    if (!script->second.text.empty()) {
        res.set_content(script->second.text, "application/json");
        return;
    }
    // A copy, so the id and nextUri added below do not end up in the script.
    Json body = script->second.pages[endless || repeats ? 0 : page];
    body["id"] = query_id;
    // The last page gets no nextUri, which tells the client that the query is finished. Of two
    // pages, page 0 links to page 1 and page 1 links nowhere.
    if (endless || page + 1 < count)
        body["nextUri"] = server_.base_url() + "/v1/statement/executing/" + query_id + "/" + std::to_string(page + 1);
    res.set_content(body.dump(), "application/json");
}

void TrinoFake::install() {
    auto& s = server_.server();
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) { return gate(req, res); });
    s.Post("/v1/statement", [this](const httplib::Request& req, httplib::Response& res) {
        std::string id;
        {
            std::lock_guard lock(mutex_);
            // The gate ran before the body was read; complete the recorded request.
            for (auto r = requests_.rbegin(); r != requests_.rend(); ++r)
                if (r->method == "POST" && r->body.empty()) {
                    // The search runs from the newest request back, because an older POST that the
                    // gate answered itself also has an empty body.
                    r->body = req.body;
                    break;
                }
            // Answered with the default status and the error in the JSON body, and without
            // registering a running query.
            if (!scripts_.count(req.body)) {
                Json error = {{"id", "unscripted"},
                              {"stats", {{"state", "FAILED"}}},
                              {"error", {{"message", "line 1:1: query not scripted in the fake"},
                                         {"errorName", "SYNTAX_ERROR"}}}};
                res.set_content(error.dump(), "application/json");
                return;
            }
            id = "q" + std::to_string(++next_id_);
            running_[id] = req.body;
        }
        // Called after the block above has released the mutex, since answer_page() locks it again
        // and it is not recursive.
        answer_page(id, 0, res);
    });
    s.Get(R"(/v1/statement/executing/([^/]+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
        answer_page(req.matches[1], std::stoul(req.matches[2]), res);
    });
    s.Delete(R"(/v1/statement/executing/([^/]+)/(\d+))", [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex_);
        // Counted for any id and page number, without a check that such a query is running.
        ++deletes_;
        deleted_.notify_all();
        if (hold_deletes_) {
            // Later DELETEs notify this condition too, but only the destructor sets stopping_, so
            // the request stays unanswered until then.
            deleted_.wait(lock, [this] { return stopping_; });
            res.status = 503;
            return;
        }
        res.status = 204;
    });
    server_.start();
}

}  // namespace varnoth::fakes
