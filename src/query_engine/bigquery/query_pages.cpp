#include "query_engine/bigquery/query_pages.hpp"

#include "common/json_member.hpp"
#include "common/json_streamed_member.hpp"
#include "query_engine/engine.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace varnoth::bigquery {

namespace {

// False only when the answer says so: an answer without the flag carries a finished result.
bool job_complete(const Json& answer) {
    auto it = answer.find("jobComplete");
    return it == answer.end() || !it->is_boolean() || it->get<bool>();
}

std::string describe_error(const Json& error) {
    std::string reason = member_text(error, "reason");
    std::string message = member_text(error, "message");
    if (message.empty()) message = "the service reported an error without a message";
    return reason.empty() ? message : reason + ": " + message;
}

std::vector<std::string> column_names(const Json& answer) {
    std::vector<std::string> names;
    auto schema = answer.find("schema");
    if (schema == answer.end() || !schema->is_object()) return names;
    auto fields = schema->find("fields");
    if (fields == schema->end() || !fields->is_array()) return names;
    for (const auto& field : *fields) names.push_back(member_text(field, "name"));
    return names;
}

// A row's cells' `v`, moved out of it; null where a cell has none.
Row row_cells(Json& row) {
    Row values;
    auto cells = row.is_object() ? row.find("f") : row.end();
    if (!row.is_object() || cells == row.end() || !cells->is_array()) return values;
    values.reserve(cells->size());
    for (auto& cell : *cells) {
        auto v = cell.is_object() ? cell.find("v") : cell.end();
        values.push_back(cell.is_object() && v != cell.end() ? std::move(*v) : Json(nullptr));
    }
    return values;
}

// An answer without its rows, which are read past: whether and where they are wanted is known
// only from the rest of it (a job not complete yet, its errors, its schema).
Json answer_head(std::string_view text) {
    Json head;
    try {
        head = parse_json_streaming_member(text, "rows", nullptr);
    } catch (const JsonSyntaxError&) {
        head = nullptr;
    }
    if (!head.is_object()) throw RequestFailed("the answer is not a JSON object");
    return head;
}

// Hands the answer's rows to `take`, each built as it is read, until it wants no more; whether it
// still wants more. Each row counts its cells and itself to `follow` before it is taken.
bool take_answer_rows(std::string_view text, PeerFollow& follow, const TakeRow& take) {
    bool wanted = true;
    try {
        parse_json_streaming_member(text, "rows", [&](Json&& row) {
            Row values = row_cells(row);
            follow.took(0, 1 + values.size());
            return wanted = take(std::move(values));
        });
    } catch (const JsonSyntaxError&) {
        throw RequestFailed("the answer is not a JSON object");  // a row past the value bound
    }
    return wanted;
}

// The pause before asking again about a job that is not complete: the service waits on each ask
// itself, so this only keeps a peer that answers at once from being asked without end.
std::chrono::milliseconds poll_pause(int polls) {
    return std::chrono::milliseconds(std::min(1000, 50 << std::min(polls, 5)));
}

// The job the answer belongs to, kept from the first answer that names it.
struct JobRef {
    std::string id;
    std::string location;

    void note(const Json& answer) {
        auto ref = answer.find("jobReference");
        if (ref == answer.end() || !ref->is_object()) return;
        if (id.empty()) id = member_text(*ref, "jobId");
        if (std::string l = member_text(*ref, "location"); !l.empty()) location = l;
    }
};

std::string query_results(const Client& client, const QueryTarget& target, const JobRef& job,
                          const std::string& page_token, const CancelToken& cancel) {
    if (job.id.empty()) throw RequestFailed("the query has more to deliver but its answer names no job");
    QueryParams params{{"location", job.location},
                       {"timeoutMs", std::to_string(target.results_wait.count())}};
    if (!page_token.empty()) params.emplace_back("pageToken", page_token);
    return client.get_text("/projects/" + encode_path_id(target.project_id) + "/queries/" + encode_path_id(job.id),
                           params, cancel);
}

// A query given up on (cancel, time-out, follow limits) is stopped on the service too, so it
// stops billing. Its caller is answered at once: the stop is sent aside.
void cancel_abandoned_job(const Client& client, const QueryTarget& target, const JobRef& job) {
    if (job.id.empty()) return;
    client.post_aside("/projects/" + encode_path_id(target.project_id) + "/jobs/" + encode_path_id(job.id) + "/cancel",
                      {{"location", job.location}}, "cancel of abandoned job " + job.id);
}

}  // namespace

Json query_request_body(const QueryTarget& target, std::string_view sql) {
    Json body = Json::object();
    body["defaultDataset"] = Json{{"datasetId", target.dataset_id}, {"projectId", target.project_id}};
    body["location"] = target.location;
    body["query"] = std::string(sql);
    body["useLegacySql"] = false;
    return body;
}

void check_answer_errors(const Json& answer) {
    auto status = answer.find("status");
    if (status != answer.end() && status->is_object()) {
        auto result = status->find("errorResult");
        if (result != status->end() && result->is_object()) throw RequestFailed(describe_error(*result));
    }
    auto errors = answer.find("errors");
    if (errors != answer.end() && errors->is_array() && !errors->empty())
        throw RequestFailed(describe_error(errors->front()));
}

std::vector<std::string> run_query(Client& client, const QueryTarget& target, std::string_view sql,
                                   const CancelToken& cancel, const TakeRow& take) {
    PeerFollow follow("the query", target.follow);
    client.bound_by(&follow);
    struct Unbind {
        Client& client;
        ~Unbind() { client.bound_by(nullptr); }
    } unbind{client};
    JobRef job;
    job.location = target.location;
    std::optional<std::vector<std::string>> columns;
    std::set<std::string> seen_tokens;
    uint64_t received = client.received_bytes();
    // Counts what the last answer brought: its bytes, and the values it adds.
    const auto took = [&](uint64_t values) {
        follow.took(client.received_bytes() - received, values);
        received = client.received_bytes();
    };
    try {
        // Each answer is held as its text, and its rows are built only as they are taken.
        std::string text = client.post_text("/projects/" + encode_path_id(target.project_id) + "/queries", {},
                                            query_request_body(target, sql), cancel);
        for (int polls = 0;;) {
            took(0);
            const Json answer = answer_head(text);
            check_answer_errors(answer);
            job.note(answer);
            if (!job_complete(answer)) {
                cancel.pause(poll_pause(polls++));
                text = query_results(client, target, job, "", cancel);
                continue;
            }
            if (!columns) columns = column_names(answer);
            took(1);  // the page token
            const bool wanted = take_answer_rows(text, follow, take);
            std::string token = member_text(answer, "pageToken");
            if (token.empty() || !wanted) break;
            if (!seen_tokens.insert(token).second) throw RequestFailed("the service repeated a page token");
            text = query_results(client, target, job, token, cancel);
        }
    } catch (const QueryCancelled&) {
        cancel_abandoned_job(client, target, job);
        throw;
    } catch (const FollowStopped&) {
        cancel_abandoned_job(client, target, job);
        throw;
    }
    return columns.value_or(std::vector<std::string>{});
}

}  // namespace varnoth::bigquery
