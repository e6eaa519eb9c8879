/*
 * Reads its settings from the environment, joins them into one LISTSTATUS URL, sends a single
 * timed request and reports the outcome as JSON.
 */
#include "run_target/webhdfs_probe.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/unicode_text.hpp"
#include "identity/host_files.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

namespace varnoth::run_target {

Json customer_hdfs_probe() {
    // Any value but exactly "1", "true" included, counts as off. This answer is given before
    // anything is sent and has no httpStatus, latencyMs or url member.
    if (host::env_var("VARNOTH_ENABLE_HDFS_PROBE") != "1")
        return Json{{"enabled", false},
                    {"reachable", false},
                    {"details", "Set VARNOTH_ENABLE_HDFS_PROBE=1 and VARNOTH_WEBHDFS_BASE to run a WebHDFS LISTSTATUS "
                                "probe."}};
    std::string base = host::env_var("VARNOTH_WEBHDFS_BASE").value_or("");
    if (text::trim(base).empty())
        throw InvalidInput(
            "VARNOTH_ENABLE_HDFS_PROBE=1 requires VARNOTH_WEBHDFS_BASE (example: "
            "http://namenode.example.internal:9870/webhdfs/v1)");
    std::string path(text::trim(host::env_var("VARNOTH_WEBHDFS_PATH").value_or("/")));
    while (!base.empty() && base.back() == '/') base.pop_back();
    path.erase(0, std::min(path.find_first_not_of('/'), path.size()));
    const std::string url = base + "/" + path + "?op=LISTSTATUS";

    // A steady clock, so that a change of the system time during the request cannot distort the
    // latency.
    const auto started = std::chrono::steady_clock::now();
    http::Request request;
    request.url = url;
    request.timeout = std::chrono::seconds(5);
    request.allow_plain_http_any_host = true;
    // The probe counts the status alone: the listing is never read, so a long or broken body
    // neither fails it nor counts in the latency.
    request.status_only = true;
    http::Response response = http::send(request);
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
    return Json{{"enabled", true},
                {"reachable", response.ok()},
                {"httpStatus", response.status},
                {"latencyMs", elapsed},
                {"url", url},
                {"details", "WebHDFS LISTSTATUS probe (read-only)"}};
}

}  // namespace varnoth::run_target
