// Asynchronous batch jobs: submit once, poll later, cancel. Each call builds its client and looks
// the dataset's location up anew; none waits for the job or retries.
#include "query_engine/bigquery/bigquery_engine.hpp"

#include "common/crypto.hpp"
#include "common/json_member.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth {

namespace {

constexpr size_t kSqlPreviewChars = 240;

// Gives "unknown" when the status or its state is absent or empty, so a summary's state is never
// an empty text.
std::string job_state(const Json& answer) {
    auto status = answer.find("status");
    std::string state = status != answer.end() ? member_text(*status, "state") : std::string();
    return state.empty() ? "unknown" : state;
}

// Members of `from` named in `keys`, in that order; absent ones are left out.
Json pick(const Json& from, std::initializer_list<const char*> keys) {
    // Looking up a key in a value that is not an object finds nothing, so such a value gives an
    // empty object and no error.
    Json out = Json::object();
    for (const char* key : keys)
        if (auto it = from.find(key); it != from.end()) out[key] = *it;
    return out;
}

Json error_proto(const Json& error) { return pick(error, {"debugInfo", "location", "message", "reason"}); }

// Null when the answer has no status object; `get_job_status_json` then reports `status` as null
// beside the state "unknown".
Json status_summary(const Json& answer) {
    auto status = answer.find("status");
    if (status == answer.end() || !status->is_object()) return nullptr;
    Json out = Json::object();
    // An error result of another shape is kept as it came: the job still failed.
    if (auto it = status->find("errorResult"); it != status->end() && !it->is_null())
        out["errorResult"] = it->is_object() ? error_proto(*it) : *it;
    if (auto it = status->find("errors"); it != status->end() && it->is_array()) {
        Json errors = Json::array();
        // An entry that is not an object becomes an empty one, so the list keeps its length and
        // order.
        for (const auto& e : *it) errors.push_back(error_proto(e));
        out["errors"] = std::move(errors);
    }
    if (auto it = status->find("state"); it != status->end()) out["state"] = *it;
    return out;
}

// The client names the job, so a submitted job is never lost when the insert answer is odd,
// and the id is known even before the answer arrives.
std::string new_job_id() { return "varnoth_" + crypto::to_hex(crypto::random_bytes(16)); }

// Wraps just the request itself. The client and location steps run before it and keep their own
// messages; a cancel keeps its type.
template <class F>
auto with_prefix(const char* prefix, F&& f) {
    try {
        return f();
    } catch (const QueryCancelled&) {
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string(prefix) + e.what());
    }
}

}  // namespace

Json BigQueryEngine::submit_async_query_job(std::string_view sql, const CancelToken& cancel) const {
    auto client = get_client();
    std::string location = get_location(*client, cancel);
    // 16 random bytes make 32 hex digits, so with the 8-character prefix the id has 40 characters.
    std::string job_id = new_job_id();

    Json query = Json::object();
    // Lets the SQL name tables without a dataset: they resolve in the engine's own one.
    query["defaultDataset"] = Json{{"datasetId", dataset_id_}, {"projectId", project_id_}};
    query["priority"] = "BATCH";
    query["query"] = std::string(sql);
    // Sent explicitly because the service assumes legacy SQL when the flag is left out.
    query["useLegacySql"] = false;
    Json body = Json::object();
    body["configuration"] = Json{{"query", query}};
    // The job is placed in the dataset's location, the same one the status and cancel calls look
    // up again to find it.
    body["jobReference"] = Json{{"jobId", job_id}, {"location", location}, {"projectId", project_id_}};

    Json answer = with_prefix("BigQuery job insert failed: ",
                              [&] { return client->post(project_path() + "/jobs", {}, body, cancel); });
    std::string answered_id;
    if (auto ref = answer.find("jobReference"); ref != answer.end()) answered_id = member_text(*ref, "jobId");
    if (answered_id.empty())
        log::warn("query_engine::bigquery", "job insert answer names no job id; keeping the submitted id " + job_id);

    Json summary = Json::object();
    // The id in the answer wins; the submitted one stands in when the answer has none, so the
    // caller can always poll.
    summary["jobId"] = answered_id.empty() ? job_id : answered_id;
    summary["state"] = job_state(answer);
    summary["location"] = location;
    summary["sqlPreview"] = text::first_chars(sql, kSqlPreviewChars);
    return summary;
}

// A failed job is returned, not thrown. For example, a status with state "DONE" and an
// `errorResult` gives the summary state "DONE", and only `status.errorResult` shows the failure,
// so callers must look at both.
Json BigQueryEngine::get_job_status_json(std::string_view job_id, const CancelToken& cancel) const {
    auto client = get_client();
    std::string location = get_location(*client, cancel);
    Json answer = with_prefix("BigQuery get_job failed: ", [&] {
        return client->get(project_path() + "/jobs/" + bigquery::encode_path_id(job_id), {{"location", location}},
                           cancel);
    });
    Json summary = Json::object();
    summary["jobId"] = std::string(job_id);
    summary["state"] = job_state(answer);
    summary["status"] = status_summary(answer);
    return summary;
}

// Returning means the service answered the cancel request, not that the job has stopped; poll
// `get_job_status_json` to learn its final state.
Json BigQueryEngine::cancel_job_status_json(std::string_view job_id, const CancelToken& cancel) const {
    auto client = get_client();
    std::string location = get_location(*client, cancel);
    Json answer = with_prefix("BigQuery cancel_job failed: ", [&] {
        return client->post(project_path() + "/jobs/" + bigquery::encode_path_id(job_id) + "/cancel",
                            {{"location", location}}, std::nullopt, cancel);
    });
    Json result = Json::object();
    // An object is cut down to the listed members and any other value is kept as it came. An
    // answer with neither `job` nor `kind` gives an empty object.
    if (auto job = answer.find("job"); job != answer.end()) {
        result["job"] = job->is_object() ? pick(*job, {"configuration", "jobReference", "statistics", "status", "etag",
                                                       "id", "kind", "selfLink", "user_email", "principal_subject"})
                                         : *job;
    }
    if (auto kind = answer.find("kind"); kind != answer.end()) result["kind"] = *kind;
    return result;
}

}  // namespace varnoth
