/*
 * Answers token requests, Dataproc job and batch calls and storage uploads with what the test has
 * set, and records them. The token route checks the grant and issues a token; the other routes
 * share one handler that records the request, checks that token and then picks an answer by method
 * and path. One mutex guards the state, so answers may be replaced while a client is polling.
 */
#include "fakes/dataproc_fake.hpp"

#include "fakes/broken_body_server.hpp"
#include "fakes/google_token_check.hpp"

#include <regex>

namespace varnoth::fakes {

namespace {

constexpr const char* kCloudPlatform = "https://www.googleapis.com/auth/cloud-platform";

void answer_json(httplib::Response& response, int status, const FakeJson& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

}  // namespace

DataprocFake::DataprocFake() {
    server_.server().Post("/token", [this](const httplib::Request& req, httplib::Response& res) {
        ++request_count_;
        handle_token(req, res);
    });
    // Job, batch and upload routes share this handler, so all of them need an issued token and all
    // show up in job_requests(). Routes are set before the server starts.
    auto jobs = [this](const httplib::Request& req, httplib::Response& res) {
        ++request_count_;
        handle_jobs(req, res);
    };
    server_.server().Post("/v1/.*", jobs);
    server_.server().Get("/v1/.*", jobs);
    server_.server().Delete("/v1/.*", jobs);
    server_.server().Post("/upload/.*", jobs);
    server_.start();
}

void DataprocFake::trust_service_account(const TestServiceAccount& account) {
    std::lock_guard lock(mutex_);
    accounts_[account.client_email] = account;
}

void DataprocFake::trust_authorized_user(const std::string& client_id, const std::string& client_secret,
                                         const std::string& refresh_token) {
    std::lock_guard lock(mutex_);
    users_[refresh_token] = {client_id, client_secret};
}

// Takes the mutex itself, so it must be called without it.
std::string DataprocFake::issue_token() {
    std::lock_guard lock(mutex_);
    std::string token = "dataproc-token-" + std::to_string(next_token_++);
    issued_.insert(token);
    return token;
}

void DataprocFake::handle_token(const httplib::Request& req, httplib::Response& res) {
    const std::string grant = req.get_param_value("grant_type");
    std::optional<std::string> refused;
    {
        std::lock_guard lock(mutex_);
        // Noted before the check, so refused grants are listed as well.
        grants_.push_back(grant);
        if (grant == "refresh_token") {
            auto it = users_.find(req.get_param_value("refresh_token"));
            if (it == users_.end() || it->second.first != req.get_param_value("client_id") ||
                it->second.second != req.get_param_value("client_secret"))
                refused = "Bad refresh token or client";
        } else if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
            refused = refuse_assertion(req.get_param_value("assertion"), accounts_, token_uri(), kCloudPlatform);
        } else {
            refused = "Unsupported grant type";
        }
        if (refused) refusals_.push_back(*refused);
    }
    // The lock has ended with the block above, because issue_token below takes it again.
    if (refused) return answer_json(res, 400, {{"error", "invalid_grant"}, {"error_description", *refused}});
    answer_json(res, 200, {{"access_token", issue_token()}, {"expires_in", 3599}, {"token_type", "Bearer"}});
}

// Holds the mutex to the end, since the chosen answer is a pointer to a member that a setter could
// replace meanwhile.
void DataprocFake::handle_jobs(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.body = req.body;
    r.authorization = req.get_header_value("Authorization");
    // Recorded before the token check, so requests refused with 401 are kept. The decoded path and
    // query are left empty; tests read the raw target.
    jobs_.push_back(r);
    const std::string bearer = "Bearer ";
    if (!r.authorization.starts_with(bearer) || !issued_.count(r.authorization.substr(bearer.size()))) {
        refusals_.push_back("invalid token");
        return answer_json(res, 401,
                           {{"error",
                             {{"code", 401},
                              {"message", "Request had invalid authentication credentials."},
                              {"status", "UNAUTHENTICATED"}}}});
    }
    static const std::regex submit(R"(/v1/projects/[^/]+/regions/[^/]+/jobs:submit)");
    static const std::regex poll(R"(/v1/projects/[^/]+/regions/[^/]+/jobs/[^/]+)");
    // Batch paths have "locations" where job paths have "regions", so at most one of these three
    // lookups finds an answer. Without one, such as a DELETE on a job, the request gets 404.
    const Answer* answer = batch_answer(req);
    if (req.method == "POST" && std::regex_match(req.path, submit)) answer = &submit_;
    if (req.method == "GET" && std::regex_match(req.path, poll)) answer = &poll_;
    if (!answer) return answer_json(res, 404, {{"error", {{"code", 404}, {"message", "Not found"}}}});
    res.status = answer->status;
    // The status is set first because break_off supplies only the body; the scripted body text is
    // not sent.
    if (answer->breaks_off) return BrokenBodyServer::break_off(res);
    res.set_content(answer->body, "application/json");
}

// The batch and upload routes; the caller holds the mutex.
const DataprocFake::Answer* DataprocFake::batch_answer(const httplib::Request& req) {
    static const std::regex batches(R"(/v1/projects/[^/]+/locations/[^/]+/batches)");
    static const std::regex batch(R"(/v1/projects/[^/]+/locations/[^/]+/batches/[^/]+)");
    static const std::regex upload(R"(/upload/storage/v1/b/([^/]+)/o)");
    // Static because its address is returned. It answers an operation for which the test has set
    // nothing.
    static const Answer fine{200, "{}"};
    std::string operation;
    std::smatch m;
    // Creating a batch without a batchId matches no operation and ends in 404.
    if (req.method == "POST" && std::regex_match(req.path, batches) && req.has_param("batchId"))
        operation = "create_batch";
    else if (req.method == "GET" && std::regex_match(req.path, batch))
        operation = "get_batch";
    else if (req.method == "DELETE" && std::regex_match(req.path, batch))
        operation = "delete_batch";
    else if (req.method == "POST" && std::regex_match(req.path, m, upload) &&
             req.get_param_value("uploadType") == "media" && req.has_param("name"))
        operation = "upload";
    if (operation.empty()) return nullptr;
    auto it = answers_.find(operation);
    const Answer* answer = it == answers_.end() ? &fine : &it->second;
    // Stored only when the answer is 200, so a scripted failure leaves no object behind. Uploading
    // "x/y.py" to bucket "data" is kept under "data/x/y.py".
    if (operation == "upload" && answer->status == 200) uploads_[m[1].str() + "/" + req.get_param_value("name")] = req.body;
    return answer;
}

// The operation must be "create_batch", "get_batch", "delete_batch" or "upload"; another name is
// stored but never looked up. The answer is repeated until it is replaced.
void DataprocFake::answer(const std::string& operation, Answer answer) {
    std::lock_guard lock(mutex_);
    answers_[operation] = std::move(answer);
}

std::map<std::string, std::string> DataprocFake::uploads() const {
    std::lock_guard lock(mutex_);
    return uploads_;
}

void DataprocFake::answer_submit(Answer answer) {
    std::lock_guard lock(mutex_);
    submit_ = std::move(answer);
}

// One answer serves every job id and stays until replaced, so a test moves a job along by calling
// this between polls.
void DataprocFake::answer_poll(Answer answer) {
    std::lock_guard lock(mutex_);
    poll_ = std::move(answer);
}

std::vector<RecordedRequest> DataprocFake::job_requests() const {
    std::lock_guard lock(mutex_);
    return jobs_;
}

std::vector<std::string> DataprocFake::token_grants() const {
    std::lock_guard lock(mutex_);
    return grants_;
}

std::vector<std::string> DataprocFake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

}  // namespace varnoth::fakes
