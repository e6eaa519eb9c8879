/*
 * Keeps tables in memory behind a REST interface on loopback, so that catalog calls can create,
 * read, change and drop them. Each request passes through one handler, which records it, checks
 * the bearer token, works out the table's key and then acts by method. A single mutex is held
 * throughout, so a check for an existing table and the write after it cannot be split by another
 * request.
 */
#include "fakes/biglake_fake.hpp"

namespace varnoth::fakes {

BigLakeFake::BigLakeFake(std::string token) : token_(std::move(token)) {
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res); };
    // Project, location and catalog are matched but not captured, so the same database and table
    // name under two catalogs is one entry. The second group includes its slash and is empty for
    // the collection itself.
    const std::string pattern = R"(/projects/[^/]+/locations/[^/]+/catalogs/[^/]+/databases/([^/]+)/tables(/[^/]+)?)";
    server_.server().Get(pattern, handler);
    server_.server().Post(pattern, handler);
    server_.server().Patch(pattern, handler);
    server_.server().Delete(pattern, handler);
    server_.start();
}

bool BigLakeFake::has_table(const std::string& database, const std::string& table) {
    std::lock_guard lock(mutex_);
    return tables_.count(database + "/" + table) > 0;
}

std::vector<BigLakeFake::Seen> BigLakeFake::requests() {
    std::lock_guard lock(mutex_);
    return seen_;
}

void BigLakeFake::handle(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    // Recorded before the token check, so requests() also shows those refused with 401.
    seen_.push_back({req.method, req.target, req.body});
    if (req.get_header_value("Authorization") != "Bearer " + token_) {
        res.status = 401;
        res.set_content(R"({"error":{"code":401,"status":"UNAUTHENTICATED"}})", "application/json");
        return;
    }
    const std::string database = req.matches[1];
    std::string table = req.matches[2];
    // Drops the captured slash: "/orders" becomes "orders".
    if (!table.empty()) table.erase(0, 1);
    if (req.method == "POST") {
        // A create names its table in the query, not in the path. An empty name gives 400, a name
        // already taken 409.
        table = req.get_param_value("tableId");
        if (table.empty() || tables_.count(database + "/" + table)) {
            res.status = table.empty() ? 400 : 409;
            return;
        }
    }
    const std::string key = database + "/" + table;
    auto it = tables_.find(key);
    // A GET on the collection also ends here: its key is "sales/", and no table is stored under an
    // empty name.
    if (req.method != "POST" && it == tables_.end()) {
        res.status = 404;
        res.set_content(R"({"error":{"code":404,"status":"NOT_FOUND"}})", "application/json");
        return;
    }
    if (req.method == "GET") {
        res.set_content(it->second.dump(), "application/json");
    } else if (req.method == "DELETE") {
        tables_.erase(it);
        res.set_content("{}", "application/json");
    } else {
        // PATCH replaces the stored table as a whole, so it insists on the mask that covers all
        // fields.
        if (req.method == "PATCH" && req.get_param_value("updateMask") != "*") {
            res.status = 400;
            return;
        }
        auto body = nlohmann::ordered_json::parse(req.body);
        // The counter is shared by all tables and rises on each write, so no two writes get the
        // same etag. It overwrites an etag sent by the client.
        body["etag"] = "v" + std::to_string(++version_);
        tables_[key] = body;
        res.set_content(body.dump(), "application/json");
    }
}

}  // namespace varnoth::fakes
