#include "fakes/unity_fake.hpp"

#include <chrono>
#include <thread>

namespace varnoth::fakes {

namespace {
constexpr std::string_view kCollection = "/api/2.1/unity-catalog/tables";
}

UnityFake::UnityFake(std::string token) : token_(std::move(token)) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    const std::string pattern = R"(/api/2\.1/unity-catalog/tables(/.*)?)";
    server_.server().Get(pattern, handler);
    server_.server().Post(pattern, handler);
    server_.server().Patch(pattern, handler);
    server_.server().Delete(pattern, handler);
    server_.start();
}

void UnityFake::put_table(const std::string& full_name, nlohmann::ordered_json table) {
    std::lock_guard lock(mutex_);
    tables_[full_name] = std::move(table);
}

bool UnityFake::has_table(const std::string& full_name) {
    std::lock_guard lock(mutex_);
    return tables_.count(full_name) > 0;
}

void UnityFake::script(std::vector<Scripted> answers) {
    std::lock_guard lock(mutex_);
    scripted_ = std::move(answers);
}

std::vector<UnityFake::Seen> UnityFake::requests() {
    std::lock_guard lock(mutex_);
    return seen_;
}

void UnityFake::handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    seen_.push_back({req.method, req.target, req.get_header_value("Authorization"), req.body});
    if (req.get_header_value("Authorization") != "Bearer " + token_) {
        res.status = 401;
        res.set_content(R"({"error_code":"UNAUTHENTICATED"})", "application/json");
        return;
    }
    if (!scripted_.empty()) {
        Scripted next = scripted_.front();
        scripted_.erase(scripted_.begin());
        if (next.delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(next.delay_ms));
        res.status = next.status;
        res.set_content(next.body, "application/json");
        return;
    }
    // httplib decodes the path; the full name is what follows the collection path.
    const std::string name = req.path.size() > kCollection.size() + 1 ? req.path.substr(kCollection.size() + 1) : "";
    auto not_found = [&] {
        res.status = 404;
        res.set_content(R"({"error_code":"TABLE_DOES_NOT_EXIST"})", "application/json");
    };
    if (req.method == "POST" && name.empty()) {
        auto body = nlohmann::ordered_json::parse(req.body);
        const std::string full = body["catalog_name"].get<std::string>() + "." + body["schema_name"].get<std::string>() +
                                 "." + body["name"].get<std::string>();
        if (tables_.count(full)) {
            res.status = 409;
            res.set_content(R"({"error_code":"TABLE_ALREADY_EXISTS"})", "application/json");
            return;
        }
        body["updated_at"] = "1";
        tables_[full] = body;
        res.set_content(body.dump(), "application/json");
        return;
    }
    auto it = tables_.find(name);
    if (it == tables_.end()) return not_found();
    if (req.method == "GET") {
        res.set_content(it->second.dump(), "application/json");
    } else if (req.method == "PATCH") {
        auto body = nlohmann::ordered_json::parse(req.body);
        body["updated_at"] = std::to_string(std::stoi(it->second.value("updated_at", "0")) + 1);
        it->second = body;
        res.set_content(body.dump(), "application/json");
    } else if (req.method == "DELETE") {
        tables_.erase(it);
        res.status = 204;
    }
}

}  // namespace varnoth::fakes
