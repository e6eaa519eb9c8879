#include "fakes/gcs_fake.hpp"

#include "fakes/google_token_check.hpp"
#include "fakes/object_bytes.hpp"

#include <fstream>
#include <sstream>

namespace varnoth::fakes {

namespace {

constexpr const char* kScope = "https://www.googleapis.com/auth/devstorage.read_only";
constexpr const char* kJwtBearer = "urn:ietf:params:oauth:grant-type:jwt-bearer";

void answer_json(httplib::Response& response, int status, const FakeJson& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

FakeJson service_error(int code, const std::string& message) {
    return {{"error", {{"code", code}, {"message", message}}}};
}

std::string decode(const std::string& text) { return httplib::detail::decode_url(text, false); }

}  // namespace

GcsFake::GcsFake(std::string bucket) : bucket_(std::move(bucket)) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) { handle(request, response); };
    server_.server().Get(".*", handler);
    server_.server().Post(".*", handler);
    server_.start();
}

GcsFake::~GcsFake() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
}

void GcsFake::hold_grants_after(int answered) {
    std::lock_guard lock(mutex_);
    answered_grants_ = answered;
}

void GcsFake::trust_service_account(const TestServiceAccount& account) {
    std::lock_guard lock(mutex_);
    accounts_[account.client_email] = account;
}

std::string GcsFake::make_trusted_key(const std::filesystem::path& dir) {
    const TestServiceAccount account = make_test_service_account(dir, "reader@test-project.iam.gserviceaccount.com");
    trust_service_account(account);
    return account.key_json(token_uri());
}

void GcsFake::put(const std::string& key, std::string bytes) {
    std::lock_guard lock(mutex_);
    objects_[key] = std::move(bytes);
}

void GcsFake::put_folder(const std::filesystem::path& dir) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        put(std::filesystem::relative(entry.path(), dir).generic_string(), bytes.str());
    }
}

void GcsFake::report_size(const std::string& key, uint64_t size) {
    std::lock_guard lock(mutex_);
    reported_sizes_[key] = size;
}

std::vector<std::string> GcsFake::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

void GcsFake::refuse(httplib::Response& response, int status, const std::string& why) {
    refusals_.push_back(why);
    answer_json(response, status, service_error(status, why));
}

void GcsFake::handle(const httplib::Request& request, httplib::Response& response) {
    // The raw target keeps an object name's encoded "/" apart from the path's own separators.
    const std::string path = request.target.substr(0, request.target.find('?'));
    std::unique_lock lock(mutex_);
    if (request.method == "POST" && path == "/token") {
        if (answered_grants_ && token_grants_ >= *answered_grants_) {
            ++token_grants_;
            released_.wait(lock, [this] { return stopping_; });
            return refuse(response, 503, "the fake is going away");
        }
        return handle_token(request, response);
    }

    const std::string authorization = request.get_header_value("Authorization");
    const std::string bearer = "Bearer ";
    if (authorization.rfind(bearer, 0) != 0 || !issued_tokens_.count(authorization.substr(bearer.size())))
        return refuse(response, 401, "Invalid Credentials");

    const std::string objects = "/storage/v1/b/" + bucket_ + "/o";
    if (path == objects) return handle_list(request, response);
    if (path.rfind(objects + "/", 0) == 0) return handle_object(request, decode(path.substr(objects.size() + 1)), response);
    if (path.rfind("/storage/v1/b/", 0) == 0) return refuse(response, 404, "The specified bucket does not exist.");
    refuse(response, 404, "Not Found");
}

void GcsFake::handle_token(const httplib::Request& request, httplib::Response& response) {
    if (request.get_param_value("grant_type") != kJwtBearer) return refuse(response, 400, "Unsupported grant type");
    if (auto why = refuse_assertion(request.get_param_value("assertion"), accounts_, token_uri(), kScope)) {
        refusals_.push_back(*why);
        return answer_json(response, 400, {{"error", "invalid_grant"}, {"error_description", *why}});
    }
    ++token_grants_;
    // Tokens name the fake that issued them, so no other fake accepts them.
    const std::string token = "gcs-token-" + std::to_string(server_.port()) + "-" + std::to_string(issued_tokens_.size() + 1);
    issued_tokens_.insert(token);
    answer_json(response, 200, {{"access_token", token}, {"expires_in", token_lifetime_.load()}, {"token_type", "Bearer"}});
}

void GcsFake::handle_list(const httplib::Request& request, httplib::Response& response) {
    ++list_requests_;
    const std::string prefix = request.get_param_value("prefix");
    const std::string page_token = request.get_param_value("pageToken");
    std::string after;
    if (!page_token.empty()) {
        if (page_token.rfind("after:", 0) != 0) return refuse(response, 400, "Invalid page token");
        after = page_token.substr(6);
    }
    FakeJson items = FakeJson::array();
    std::string last;
    bool more = false;
    if (endless_listing_) after.clear();
    for (auto it = after.empty() ? objects_.begin() : objects_.upper_bound(after); it != objects_.end(); ++it) {
        if (it->first.compare(0, prefix.size(), prefix) != 0) continue;
        if (items.size() == page_size_) {
            more = true;
            break;
        }
        items.push_back({{"kind", "storage#object"},
                         {"name", it->first},
                         {"bucket", bucket_},
                         {"size", std::to_string(it->second.size())}});
        last = it->first;
    }
    FakeJson page = {{"kind", "storage#objects"}};
    if (!items.empty()) page["items"] = items;
    if (more) page["nextPageToken"] = "after:" + last;
    if (endless_listing_) page["nextPageToken"] = "after:round-" + std::to_string(list_requests_);
    answer_json(response, 200, page);
}

void GcsFake::refuse_objects_with(int status, std::string message) {
    std::lock_guard lock(mutex_);
    object_refusal_ = {status, std::move(message)};
}

void GcsFake::handle_object(const httplib::Request& request, const std::string& key, httplib::Response& response) {
    if (object_refusal_) return refuse(response, object_refusal_->first, object_refusal_->second);
    const auto it = objects_.find(key);
    if (it == objects_.end()) return refuse(response, 404, "No such object: " + bucket_ + "/" + key);
    const std::string& bytes = it->second;
    if (request.get_param_value("alt") != "media") {
        const auto reported = reported_sizes_.find(key);
        const uint64_t size = reported == reported_sizes_.end() ? bytes.size() : reported->second;
        return answer_json(response, 200,
                           {{"kind", "storage#object"}, {"name", key}, {"bucket", bucket_}, {"size", std::to_string(size)}});
    }
    if (!answer_object_bytes(request, bytes, ignore_range_, response))
        refuse(response, 416, "The requested range cannot be satisfied.");
}

}  // namespace varnoth::fakes
