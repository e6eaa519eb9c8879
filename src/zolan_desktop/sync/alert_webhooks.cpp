/*
 * Posts one alert to a list of webhook URLs and tallies the results. The input is first read
 * strictly from JSON; each URL is then trimmed, checked for https, given a body in the shape its
 * host expects and sent before the next one is looked at. Whatever goes wrong with a URL is
 * recorded under its shortened form, so the outcome can be shown or logged without the webhook's
 * path.
 */
#include "sync/alert_webhooks.hpp"

#include "common/http_client.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::sync {
namespace {

// The chat service's incoming-webhook host; its URLs get the service's own message shape.
constexpr std::string_view kChatWebhookHost = "hooks.slack.com";

// For the chat host, title "Late" and body "orders" become one text field, "*Late*\norders", where
// the asterisks mark bold. Other receivers get title and body as separate fields.
std::string payload_for(const std::string& url, const WebhookDispatchInput& input) {
    if (url.find(kChatWebhookHost) != std::string::npos)
        return Json{{"text", "*" + input.title + "*\n" + input.body}}.dump();
    return Json{{"source", "varnoth.dataops"}, {"title", input.title}, {"body", input.body}}.dump();
}

}  // namespace

WebhookDispatchInput WebhookDispatchInput::from_json(const Json& value) {
    if (!value.is_object()) memory::detail::throw_invalid_type(value, "struct DataopsWebhookDispatchInput");
    // Returns a reference into `value`, so nothing is copied until the text is taken out. A
    // missing key throws.
    auto field = [&](const char* key) -> const Json& {
        auto it = value.find(key);
        if (it == value.end()) memory::detail::throw_missing_field(key);
        return *it;
    };
    WebhookDispatchInput input;
    const Json& urls = field("urls");
    if (!urls.is_array()) memory::detail::throw_invalid_type(urls, "a sequence");
    for (const Json& url : urls) input.urls.push_back(memory::detail::json_text(url));
    input.title = memory::detail::json_text(field("title"));
    input.body = memory::detail::json_text(field("body"));
    return input;
}

Json WebhookDispatchOutcome::to_json() const { return Json{{"sent", sent}, {"errors", errors}}; }

std::string redact_url(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    if (scheme_end == std::string_view::npos) return "<URL without a scheme>";
    std::string_view rest = url.substr(scheme_end + 3);
    // The cut at the first "/", "?" or "#" comes before the search for "@", so an "@" in the path
    // cannot be mistaken for the end of the user part: "user@host:443/x@y" becomes
    // "user@host:443", then "host:443".
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(url.substr(0, scheme_end + 3)) + std::string(rest);
}

WebhookDispatchOutcome dispatch_alert_webhooks(const WebhookDispatchInput& input, const WebhookOptions& options) {
    WebhookDispatchOutcome outcome;
    for (const std::string& entry : input.urls) {
        const std::string url(text::trim(entry));
        // Blank entries are skipped without an error, so `sent` plus the errors can be fewer than
        // the URLs given. Duplicates are not merged: a URL listed twice is posted twice.
        if (url.empty()) continue;
        if (!text::to_lower(url).starts_with("https://")) {
            outcome.errors.push_back("skip non-https URL: " + redact_url(url));
            continue;
        }
        http::Request request;
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/json"}};
        request.body = payload_for(url, input);
        request.timeout = options.timeout;
        request.ca_file = options.ca_file;
        // Only the status counts: a body that stalls or breaks off after a 2xx is still a delivery.
        request.status_only = true;
        // An answer outside the ok range and an exception from sending both end as an error entry,
        // each for this URL alone.
        try {
            const http::Response response = http::send(request);
            if (response.ok())
                ++outcome.sent;
            else
                outcome.errors.push_back(redact_url(url) + " -> HTTP " + http::status_line(response.status));
        } catch (const std::exception& e) {
            outcome.errors.push_back(redact_url(url) + " -> " + e.what());
        }
    }
    return outcome;
}

}  // namespace varnoth::sync
