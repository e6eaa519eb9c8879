// A dry-run job: the service plans the query and reports the bytes it would process, nothing runs.
#include "query_engine/bigquery/bigquery_engine.hpp"

#include "common/json_describe.hpp"
#include "common/redact.hpp"

#include <nlohmann/json.hpp>

#include <charconv>
#include <cmath>

namespace varnoth {

namespace {

Json dry_run_body(std::string_view sql, const std::optional<std::string>& dataset_id, const std::string& project_id) {
    Json query = Json::object();
    query["query"] = std::string(sql);
    // Set explicitly because the service assumes legacy SQL when the field is absent.
    query["useLegacySql"] = false;
    // Table names without a dataset resolve against this one; when it is left out, the SQL has to
    // name the dataset itself.
    if (dataset_id) query["defaultDataset"] = Json{{"datasetId", *dataset_id}, {"projectId", project_id}};
    Json configuration = Json::object();
    configuration["jobType"] = "QUERY";
    configuration["query"] = std::move(query);
    // Belongs to the configuration, beside `query` and not inside it. Without it the same POST
    // would start a real job.
    configuration["dryRun"] = true;
    return Json{{"configuration", std::move(configuration)}};
}

// The service's message, else the start of the body; either without the client's hidden values.
std::string refusal_text(const std::string& body, const std::vector<std::string>& hidden) {
    // The status is not part of this text, so an empty body needs words of its own.
    if (body.empty()) return "(no body)";
    Json doc = parse_json_or_discarded(body);
    if (doc.is_object()) {
        auto error = doc.find("error");
        if (error != doc.end() && error->is_object()) {
            auto message = error->find("message");
            if (message != error->end() && message->is_string())
                return answer_excerpt(message->get<std::string>(), hidden);
        }
    }
    return answer_excerpt(body, hidden);
}

// The REST API writes 64-bit integers as JSON strings, so the string branch is the usual one; a
// plain JSON integer is accepted too.
int64_t total_bytes_processed(const Json& answer) {
    auto statistics = answer.find("statistics");
    if (statistics == answer.end() || !statistics->is_object())
        throw Error("BigQuery dry-run: the answer has no statistics");
    auto total = statistics->find("totalBytesProcessed");
    if (total == statistics->end()) throw Error("BigQuery dry-run: the answer has no totalBytesProcessed");
    if (total->is_string()) {
        const std::string raw = total->get<std::string>();
        int64_t bytes = 0;
        auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), bytes);
        // from_chars stops at the first character it cannot use, so "12x" parses as 12 and only
        // the check of `end` rejects it. A value past the range, such as "9223372036854775808",
        // sets `ec`.
        if (ec != std::errc() || end != raw.data() + raw.size() || raw.empty())
            throw Error("BigQuery dry-run: totalBytesProcessed string did not parse as i64: \"" + raw + "\"");
        return bytes;
    }
    // An unsigned value above INT64_MAX would turn negative in the conversion, so it is refused; a
    // signed one fits as it is. A number with a fraction part, even 1.0, is not an integer here.
    if (total->is_number_integer() && (total->is_number_unsigned() ? total->get<uint64_t>() <= INT64_MAX : true))
        return total->get<int64_t>();
    throw Error("BigQuery dry-run: totalBytesProcessed is not an integer: " + total->dump());
}

}  // namespace

// Scaling by 2^-40 turns bytes into TiB, priced at 5 dollars each: 549755813888 bytes are half a
// TiB and give 2.5.
double bigquery_cost_usd_proxy(int64_t bytes) { return std::ldexp(static_cast<double>(bytes), -40) * 5.0; }

// Problems leave in two ways: a refusal by the service is returned as an estimate marked false
// with its text, while a failed request or an answer of the wrong shape throws Error.
BigQueryDryRunEstimate BigQueryEngine::dry_run(std::string_view sql, const std::optional<std::string>& dataset_id,
                                               const CancelToken& cancel) const {
    auto client = get_client();
    http::Response answer;
    try {
        answer = client->post_raw(project_path() + "/jobs", dry_run_body(sql, dataset_id, project_id_), cancel);
    } catch (const QueryCancelled&) {
        // Handled ahead of the general case so that a cancellation keeps its type and is not
        // rewrapped as an Error.
        throw;
    } catch (const std::exception& e) {
        throw Error(std::string("BigQuery dry-run HTTP error: ") + e.what());
    }
    if (!answer.ok()) return BigQueryDryRunEstimate{false, refusal_text(answer.body, client->hidden()), 0};

    Json doc = parse_json_or_discarded(answer.body);
    if (!doc.is_object()) throw Error("BigQuery dry-run: success response failed to parse as JSON");
    // A planning error can come inside a success answer too.
    if (auto status = doc.find("status"); status != doc.end() && status->is_object()) {
        // Looked at before the byte total, so a planning error is reported as such and not as
        // missing statistics. Without a string message the whole object is given as JSON.
        auto result = status->find("errorResult");
        if (result != status->end() && result->is_object()) {
            auto message = result->find("message");
            return BigQueryDryRunEstimate{
                false, message != result->end() && message->is_string() ? message->get<std::string>() : result->dump(),
                0};
        }
    }
    // A missing or unreadable total throws here, so it cannot pass for a query that processes zero
    // bytes.
    return BigQueryDryRunEstimate{true, std::nullopt, total_bytes_processed(doc)};
}

}  // namespace varnoth
