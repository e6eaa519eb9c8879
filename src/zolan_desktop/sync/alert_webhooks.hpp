// Delivery of one DataOps alert to outgoing webhooks: the chat service's message shape for its
// incoming-webhook host, a small generic object for every other URL.
#pragma once
#include "common/json.hpp"
#include "memory/row_record.hpp"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace varnoth::sync {

struct WebhookDispatchInput {
    std::vector<std::string> urls;
    std::string title;
    std::string body;

    static WebhookDispatchInput from_json(const Json& value);
};

struct WebhookDispatchOutcome {
    std::uint64_t sent = 0;
    std::vector<std::string> errors;

    Json to_json() const;
};

struct WebhookOptions {
    std::chrono::milliseconds timeout{20000};
    std::string ca_file;  // an extra trust anchor (tests' own certificates)
};

// One POST per https URL, in order; only the answer's status counts (its body is never read). A
// failure becomes an error entry and never stops the loop.
// Error entries name a URL by its scheme, host and port only: the rest is the webhook's secret.
WebhookDispatchOutcome dispatch_alert_webhooks(const WebhookDispatchInput& input, const WebhookOptions& options = {});

// "https://host:port" of a URL, without user, path, query or fragment.
std::string redact_url(std::string_view url);

}  // namespace varnoth::sync
