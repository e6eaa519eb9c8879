/*
 * Serves scripted answers over loopback and records what callers send. A request enters through
 * handle, which splits and records it, then passes it to the token, metadata or REST handler while
 * holding the one mutex that guards all state. Tokens granted by the first two are kept, and the
 * REST handler accepts only those. A query starts a job whose rows query_page cuts into pages over
 * later requests. Requests told to hang wait on the condition variable, which frees the mutex for
 * others, until the destructor releases them.
 */
#include "fakes/bigquery_fake.hpp"

#include "fakes/google_token_check.hpp"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace varnoth::fakes {

namespace {

// handle_rest checks these two segments one by one, so a change here must be made there too.
constexpr const char* kRestPrefix = "bigquery/v2";
constexpr const char* kScope = "https://www.googleapis.com/auth/bigquery";

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// application/x-www-form-urlencoded decoding: "+" is a space, "%XX" a byte.
std::string form_decode(std::string_view text) {
    // An escape is decoded only when two hex digits follow; otherwise the "%" is kept as it
    // stands. So "a%2Fb+c" gives "a/b c", while "50%" stays "50%".
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out += ' ';
        } else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            // The cast to char keeps bytes above 127 as they are, so UTF-8 sequences come through
            // byte by byte.
            out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::map<std::string, std::string> parse_form(std::string_view text) {
    // Splitting comes before decoding, so an encoded "&" or "=" stays inside its name or value. A
    // name without "=" maps to an empty value, and a repeated name keeps its last value.
    std::map<std::string, std::string> out;
    while (!text.empty()) {
        size_t amp = text.find('&');
        std::string_view pair = text.substr(0, amp);
        // Only the first "=" separates, so a value may itself hold "=": "pageToken=page%2B2/="
        // gives "page+2/=".
        size_t eq = pair.find('=');
        out[form_decode(pair.substr(0, eq))] = eq == std::string_view::npos ? "" : form_decode(pair.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        text.remove_prefix(amp + 1);
    }
    return out;
}

void answer_json(httplib::Response& res, int status, const FakeJson& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The reason is used twice, in the "errors" list and as "status". The code here only fills the
// body; the HTTP status is passed to answer_json separately, so callers must keep the two equal.
FakeJson service_error(int code, const std::string& reason, const std::string& message) {
    return FakeJson{{"error",
                     {{"code", code},
                      {"message", message},
                      {"errors", FakeJson::array({{{"message", message}, {"domain", "global"}, {"reason", reason}}})},
                      {"status", reason}}}};
}

}  // namespace

// Passing this fake's token_uri() makes a client that loads the key ask the fake for its tokens.
// Only the project, private key, e-mail and token URI vary; the other members are fixed filler.
std::string TestServiceAccount::key_json(const std::string& token_uri, const std::string& project_id) const {
    FakeJson key = {{"type", "service_account"},
                    {"project_id", project_id},
                    {"private_key_id", "0123456789abcdef"},
                    {"private_key", private_key_pem},
                    {"client_email", client_email},
                    {"client_id", "109876543210"},
                    {"auth_uri", "https://accounts.google.com/o/oauth2/auth"},
                    {"token_uri", token_uri},
                    {"auth_provider_x509_cert_url", "https://www.googleapis.com/oauth2/v1/certs"},
                    {"client_x509_cert_url", "https://www.googleapis.com/robot/v1/metadata/x509/loader"}};
    return key.dump(2);
}

TestServiceAccount make_test_service_account(const std::filesystem::path& dir, const std::string& client_email) {
    // The directory must exist before the shell command changes into it.
    std::filesystem::create_directories(dir);
    const std::string d = dir.string();
    // The steps are chained with "&&", so a failed cd or openssl call gives a nonzero result and
    // throws below, before either key file is read.
    std::string cmd = "cd '" + d + "' && openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sa.key "
                      ">/dev/null 2>&1 && openssl pkey -in sa.key -pubout -out sa.pub >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
    return TestServiceAccount{client_email, read_text(dir / "sa.key"), read_text(dir / "sa.pub")};
}

BigQueryFake::BigQueryFake() { install(); }

BigQueryFake::BigQueryFake(const TestCertificates& certs) : server_(certs) { install(); }

BigQueryFake::~BigQueryFake() {
    {
        // The flag is set under the mutex so that a handler between testing it and going to sleep
        // cannot miss the wake-up. Held handlers must be released here, because server_ is
        // destroyed right after this body and they would otherwise wait forever.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
}

// Both constructors end here, when all members exist. The routes are registered before the server
// starts, so no request can arrive without a handler. Every GET and POST goes to handle, which
// does its own routing.
void BigQueryFake::install() {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

std::string BigQueryFake::service_root() const { return server_.base_url() + "/" + kRestPrefix; }
std::string BigQueryFake::token_uri() const { return server_.base_url() + "/token"; }
std::string BigQueryFake::host() const { return "127.0.0.1:" + std::to_string(server_.port()); }

// Handlers run on the server's threads, so this and the other setters lock, and a test may call
// them while requests are being answered.
void BigQueryFake::trust_service_account(const TestServiceAccount& account) {
    std::lock_guard lock(mutex_);
    accounts_[account.client_email] = account;
}

void BigQueryFake::trust_authorized_user(const std::string& client_id, const std::string& client_secret,
                                         const std::string& refresh_token) {
    std::lock_guard lock(mutex_);
    users_[refresh_token] = {client_id, client_secret};
}

void BigQueryFake::enable_metadata_server() {
    std::lock_guard lock(mutex_);
    metadata_ = true;
}

void BigQueryFake::add_dataset(const std::string& project, const std::string& dataset,
                               std::optional<std::string> location) {
    std::lock_guard lock(mutex_);
    datasets_[project + "/" + dataset] = std::move(location);
}

void BigQueryFake::set_query(const std::string& sql, FakeQuery query) {
    std::lock_guard lock(mutex_);
    queries_[sql] = std::move(query);
}

void BigQueryFake::set_insert_answer(FakeJson answer) {
    std::lock_guard lock(mutex_);
    insert_answer_ = std::move(answer);
}

void BigQueryFake::set_job(const std::string& job_id, FakeJson job) {
    std::lock_guard lock(mutex_);
    jobs_[job_id] = std::move(job);
}

void BigQueryFake::set_dry_run_answer(RawAnswer answer) {
    std::lock_guard lock(mutex_);
    dry_run_answer_ = std::move(answer);
}

std::vector<RecordedRequest> BigQueryFake::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<RecordedRequest> BigQueryFake::requests_to(const std::string& last_segment) const {
    std::vector<RecordedRequest> out;
    // requests() returns a copy, so the loop runs without the lock. Segments are compared decoded
    // and without the query string.
    for (auto& r : requests())
        if (!r.path.empty() && r.path.back() == last_segment) out.push_back(r);
    return out;
}

std::vector<std::string> BigQueryFake::token_grants() const {
    std::lock_guard lock(mutex_);
    return grants_;
}

std::vector<std::string> BigQueryFake::cancelled_jobs() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

// The count is of all cancels since the fake was made, not since this call, so it returns at once
// if enough have already come. Cancels of unknown jobs count too.
bool BigQueryFake::wait_for_cancels(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return cancelled_.size() >= count; });
}

void BigQueryFake::hold_cancels() {
    std::lock_guard lock(mutex_);
    hold_cancels_ = true;
}

void BigQueryFake::set_token_lifetime(int seconds) {
    std::lock_guard lock(mutex_);
    token_lifetime_ = seconds;
}

// The count is compared with every grant noted so far, refused and metadata ones included. With 1,
// the first token request is answered and the second hangs; with 0, the first one hangs already.
// Metadata requests themselves are never held.
void BigQueryFake::hold_grants_after(size_t answered) {
    std::lock_guard lock(mutex_);
    answered_grants_ = answered;
}

std::vector<std::string> BigQueryFake::refused_tokens() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

// The caller must hold the mutex. The counter is shared with job ids, so after
// "fake-access-token-1" the first query job is "job_q2".
std::string BigQueryFake::issue_token() {
    std::string token = "fake-access-token-" + std::to_string(next_id_++);
    issued_tokens_.insert(token);
    return token;
}

void BigQueryFake::handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    // The raw target is split before decoding, so an encoded slash stays inside its segment:
    // "/a%2Fb/c?x=1" gives the path "a/b", "c" and the query x = "1".
    std::string_view target = req.target;
    size_t question = target.find('?');
    std::string_view path = target.substr(0, question);
    if (question != std::string_view::npos) r.query = parse_form(target.substr(question + 1));
    while (!path.empty()) {
        path.remove_prefix(1);  // the "/"
        size_t slash = path.find('/');
        r.path.push_back(form_decode(path.substr(0, slash)));
        if (slash == std::string_view::npos) break;
        path.remove_prefix(slash);
    }
    r.body = req.body;
    r.authorization = req.get_header_value("Authorization");
    r.metadata_flavor = req.get_header_value("Metadata-Flavor");

    // Held from here until the answer is ready, so the handlers called below must not lock again.
    // The request is recorded first, so refused and held ones are listed as well.
    std::unique_lock lock(mutex_);
    requests_.push_back(r);
    if (r.path == std::vector<std::string>{"token"}) {
        if (answered_grants_ && grants_.size() >= *answered_grants_) {
            grants_.push_back("held");
            // Waiting gives up the mutex, so the test can go on using the fake while this request
            // hangs.
            changed_.wait(lock, [this] { return stopping_; });
            return answer_json(res, 503, {{"error", "the fake is going away"}});
        }
        return handle_token(r, res);
    }
    if (r.path.size() > 1 && r.path[0] == "computeMetadata") return handle_metadata(r, res);
    // The seven segments are bigquery, v2, projects, the project, jobs, the job id and cancel,
    // which puts the id at index 5.
    const bool cancel = r.method == "POST" && r.path.size() == 7 && r.path[4] == "jobs" && r.path[6] == "cancel";
    if (cancel && hold_cancels_) {
        // A held cancel never reaches handle_rest, so its token and job are not checked and the
        // job's state stays as it was. It is noted before the wait so that wait_for_cancels sees
        // it.
        cancelled_.push_back(r.path[5]);
        changed_.notify_all();
        changed_.wait(lock, [this] { return stopping_; });
        return answer_json(res, 503, service_error(503, "backendError", "the fake is going away"));
    }
    handle_rest(r, res);
    // Comes after handle_rest, which is what adds the job to the list the waiting test looks at.
    if (cancel) changed_.notify_all();
}

// Called with the mutex held. The grant is noted before it is checked, so refused grants appear in
// token_grants() too. A field missing from the form reads as empty and is compared like any other
// value.
void BigQueryFake::handle_token(const RecordedRequest& r, httplib::Response& res) {
    auto form = parse_form(r.body);
    auto refuse = [&](const std::string& why) {
        refused_.push_back(why);
        answer_json(res, 400, {{"error", "invalid_grant"}, {"error_description", why}});
    };
    const std::string grant = form["grant_type"];
    grants_.push_back(grant);
    if (grant == "refresh_token") {
        auto it = users_.find(form["refresh_token"]);
        if (it == users_.end() || it->second.first != form["client_id"] || it->second.second != form["client_secret"])
            return refuse("Bad refresh token or client");
    } else if (grant == "urn:ietf:params:oauth:grant-type:jwt-bearer") {
        // A returned value is the reason for refusal; an empty optional means the assertion was
        // accepted.
        if (auto why = refuse_assertion(form["assertion"], accounts_, token_uri(), kScope)) return refuse(*why);
    } else {
        return refuse("Unsupported grant type");
    }
    answer_json(res, 200, {{"access_token", issue_token()}, {"expires_in", token_lifetime_}, {"token_type", "Bearer"}});
}

// Any path below computeMetadata gets a token, once the metadata server is enabled and the request
// carries the flavor header. The lifetime here is fixed and does not follow set_token_lifetime.
void BigQueryFake::handle_metadata(const RecordedRequest& r, httplib::Response& res) {
    if (!metadata_) return answer_json(res, 404, {{"error", "no metadata server here"}});
    if (r.metadata_flavor != "Google") return answer_json(res, 403, {{"error", "Missing Metadata-Flavor"}});
    grants_.push_back("metadata");
    // Google's client libraries look for this header in the answer to tell a real metadata server
    // from another host.
    res.set_header("Metadata-Flavor", "Google");
    answer_json(res, 200, {{"access_token", issue_token()}, {"expires_in", 3599}, {"token_type", "Bearer"}});
}

// The job must exist, since at() throws otherwise; both callers make sure of it. Called with the
// mutex held.
FakeJson BigQueryFake::query_page(const std::string& project, const std::string& job_id, size_t offset) {
    QueryJob& job = query_jobs_.at(job_id);
    FakeJson answer = {{"kind", "bigquery#queryResponse"},
                       {"jobReference", {{"projectId", project}, {"jobId", job_id}, {"location", job.location}}}};
    // Counts down over all answers for the job, the first one included. With incomplete_answers 2,
    // jobs.query and the first getQueryResults say false and the second getQueryResults brings the
    // rows.
    if (job.remaining_incomplete > 0) {
        --job.remaining_incomplete;
        answer["jobComplete"] = false;
        return answer;
    }
    const FakeQuery& q = job.query;
    FakeJson fields = FakeJson::array();
    for (const auto& name : q.columns) fields.push_back({{"name", name}, {"type", "STRING"}, {"mode", "NULLABLE"}});
    answer["schema"] = {{"fields", fields}};
    // A string, because the REST API sends 64-bit integers as JSON strings.
    answer["totalRows"] = std::to_string(q.rows.size());
    const size_t first = q.endless ? 0 : offset;
    // With 5 rows and a page size of 2, offsets 0, 2 and 4 give rows 0-1, 2-3 and 4. The last page
    // ends at 5, so it has no token. An offset past the end gives no rows.
    size_t end = q.page_size == 0 ? q.rows.size() : std::min(q.rows.size(), first + q.page_size);
    FakeJson rows = FakeJson::array();
    for (size_t i = first; i < end; ++i) {
        FakeJson cells = FakeJson::array();
        for (const auto& v : q.rows[i]) cells.push_back({{"v", v}});
        rows.push_back({{"f", cells}});
    }
    if (!rows.empty()) answer["rows"] = rows;
    // An endless result repeats its first page while the offset in the token grows, so each token
    // differs as long as there are rows: "page+2/=", then "page+4/=". The "+", "/" and "=" make
    // the token need percent-encoding: a bare "+" arrives as a space and is refused as invalid.
    if (q.endless)
        answer["pageToken"] = "page+" + std::to_string(offset + end - first) + "/=";
    else if (end < q.rows.size())
        answer["pageToken"] = "page+" + std::to_string(end) + "/=";
    if (!q.errors.is_null()) answer["errors"] = q.errors;
    answer["jobComplete"] = true;
    answer["cacheHit"] = false;
    return answer;
}

void BigQueryFake::handle_rest(const RecordedRequest& r, httplib::Response& res) {
    const auto& p = r.path;
    if (p.size() < 4 || p[0] != "bigquery" || p[1] != "v2" || p[2] != "projects")
        return answer_json(res, 404, service_error(404, "notFound", "No such method"));
    const std::string bearer = "Bearer ";
    // A token stays valid for the fake's whole life, whatever "expires_in" said.
    if (!r.authorization.starts_with(bearer) || !issued_tokens_.count(r.authorization.substr(bearer.size())))
        return answer_json(res, 401, service_error(401, "UNAUTHENTICATED", "Request had invalid authentication credentials."));
    const std::string& project = p[3];
    const size_t n = p.size();

    if (r.method == "GET" && n == 6 && p[4] == "datasets") {
        auto it = datasets_.find(project + "/" + p[5]);
        if (it == datasets_.end())
            return answer_json(res, 404, service_error(404, "notFound", "Not found: Dataset " + project + ":" + p[5]));
        FakeJson dataset = {{"kind", "bigquery#dataset"},
                            {"id", project + ":" + p[5]},
                            {"datasetReference", {{"datasetId", p[5]}, {"projectId", project}}}};
        if (it->second) dataset["location"] = *it->second;
        return answer_json(res, 200, dataset);
    }
    if (r.method == "POST" && n == 5 && p[4] == "queries") {
        // Parsing without exceptions turns bad JSON into a discarded value, which the is_object
        // test catches.
        FakeJson body = FakeJson::parse(r.body, nullptr, false);
        std::string sql = body.is_object() ? body.value("query", "") : "";
        auto it = queries_.find(sql);
        if (it == queries_.end())
            return answer_json(res, 400, service_error(400, "invalidQuery", "Syntax error: unexpected query"));
        // A failure wins over answer_text, and both win over the rows. Neither of them starts a
        // job.
        if (it->second.failure) return answer_json(res, it->second.failure->first, it->second.failure->second);
        if (!it->second.answer_text.empty()) {
            res.status = it->second.answer_status;
            return res.set_content(it->second.answer_text, "application/json");
        }
        std::string job_id = "job_q" + std::to_string(next_id_++);
        // The job takes a copy of the query, so a later set_query does not change a result already
        // being paged.
        query_jobs_[job_id] = QueryJob{it->second, it->second.incomplete_answers, body.value("location", "US")};
        return answer_json(res, 200, query_page(project, job_id, 0));
    }
    if (r.method == "GET" && n == 6 && p[4] == "queries") {
        if (!query_jobs_.count(p[5])) return answer_json(res, 404, service_error(404, "notFound", "Not found: Job " + p[5]));
        size_t offset = 0;
        if (auto t = r.query.find("pageToken"); t != r.query.end()) {
            if (!t->second.starts_with("page+") || !t->second.ends_with("/="))
                return answer_json(res, 400, service_error(400, "invalid", "Invalid page token"));
            // Number parsing stops at the "/", so "page+4/=" gives 4.
            offset = std::stoul(t->second.substr(5));
        }
        return answer_json(res, 200, query_page(project, p[5], offset));
    }
    if (r.method == "POST" && n == 5 && p[4] == "jobs") {
        FakeJson body = FakeJson::parse(r.body, nullptr, false);
        if (!body.is_object()) return answer_json(res, 400, service_error(400, "invalid", "Body is not JSON"));
        // A dry run is answered before anything is stored, so no job can be fetched afterwards.
        if (body["configuration"].value("dryRun", false)) {
            res.status = dry_run_answer_.status;
            res.set_content(dry_run_answer_.body, "application/json");
            return;
        }
        FakeJson reference = body.value("jobReference", FakeJson::object());
        std::string job_id = reference.value("jobId", "");
        if (job_id.empty()) job_id = "job_" + std::to_string(next_id_++);
        FakeJson job = {{"kind", "bigquery#job"},
                        {"id", project + ":" + reference.value("location", "US") + "." + job_id},
                        {"jobReference",
                         {{"projectId", project}, {"jobId", job_id}, {"location", reference.value("location", "US")}}},
                        {"configuration", body["configuration"]},
                        {"status", {{"state", "PENDING"}}},
                        {"user_email", "loader@test-project.iam.gserviceaccount.com"}};
        // Replaces whatever set_job stored earlier under this id. The job stays PENDING until
        // set_job or a cancel changes it.
        jobs_[job_id] = job;
        // Used once, then dropped. The job is already stored, so jobs.get finds it even when the
        // insert answered something else.
        if (insert_answer_) {
            FakeJson odd = *insert_answer_;
            insert_answer_.reset();
            return answer_json(res, 200, odd);
        }
        return answer_json(res, 200, job);
    }
    if (n == 6 && p[4] == "jobs" && r.method == "GET") {
        auto it = jobs_.find(p[5]);
        if (it == jobs_.end()) return answer_json(res, 404, service_error(404, "notFound", "Not found: Job " + p[5]));
        return answer_json(res, 200, it->second);
    }
    if (n == 7 && p[4] == "jobs" && p[6] == "cancel" && r.method == "POST") {
        // Noted before the lookup, so a cancel that ends in 404 is listed too.
        cancelled_.push_back(p[5]);
        auto it = jobs_.find(p[5]);
        if (it == jobs_.end()) {
            // Query jobs live in their own map and have no status to change, so their pages can
            // still be read after the cancel.
            if (query_jobs_.count(p[5]))
                return answer_json(res, 200, {{"kind", "bigquery#jobCancelResponse"}, {"job", {{"id", p[5]}}}});
            return answer_json(res, 404, service_error(404, "notFound", "Not found: Job " + p[5]));
        }
        // The whole status is replaced, so later jobs.get calls see DONE without any error.
        it->second["status"] = {{"state", "DONE"}};
        return answer_json(res, 200, {{"kind", "bigquery#jobCancelResponse"}, {"job", it->second}});
    }
    answer_json(res, 404, service_error(404, "notFound", "No such method"));
}

}  // namespace varnoth::fakes
