#include "runs/run_log.hpp"

#include "common/json_describe.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/pipeline_run_store.hpp"
#include "memory/stored_values.hpp"

#include <nlohmann/json.hpp>

#include <exception>

namespace varnoth::runs {

namespace {

// A line is often the only word of why a run failed, and its texts may quote a peer's whole
// answer or a program's output: one past the store's limit keeps its first 32 KiB rather than have
// the store refuse the line.
constexpr std::size_t kKeptTextBytes = 32 * 1024;

std::string first_bytes(const std::string& text) { return std::string(text::utf8_prefix(text, kKeptTextBytes)); }

std::string kept_message(const std::string& message) {
    return message.size() <= memory::kMetadataPayloadLimit ? message : first_bytes(message);
}

// The detail within the store's limit: past it, its texts are cut and it is marked
// "truncated_for_size".
std::string kept_detail(const std::string& detail_json) {
    if (detail_json.size() <= memory::kMetadataPayloadLimit) return detail_json;
    Json detail = parse_json_or_discarded(detail_json);
    if (detail.is_object()) {
        for (auto& member : detail)
            if (member.is_string()) member = first_bytes(member.get<std::string>());
        detail["truncated_for_size"] = true;
        std::string text = detail.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (text.size() <= memory::kMetadataPayloadLimit) return text;
    }
    return R"({"truncated_for_size":true})";
}

}  // namespace

void log_run_line(const KnowledgeBase& kb, const std::string& run_id, const char* level, const std::string& message,
                  const std::string& detail_json) {
    try {
        memory::append_pipeline_run_log(kb, run_id, level, kept_message(message), kept_detail(detail_json));
    } catch (const std::exception& e) {
        // The run goes on without the line.
        log::warn("zolan_desktop::runs", "a log line of run " + run_id + " was not stored: " + e.what());
    }
}

}  // namespace varnoth::runs
