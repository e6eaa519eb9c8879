/*
 * Runs the ordinary, blocking generation to its end and then cuts the finished reply into small
 * events, so nothing is shown while the model is still working. Success and failure both finish
 * with one event marked done, with an error text only on failure. The caller also gets the full
 * reply or the exception, whatever happens to the events.
 */
#include "nl2sql/sql_stream.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_optional.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "dispatch/event_sink.hpp"
#include "llm/llm_state.hpp"

#include <nlohmann/json.hpp>

#include <chrono>

namespace varnoth {

namespace {

constexpr std::string_view kChunkEvent = "zolan://generate_sql_chunk";
constexpr size_t kChunkChars = 18;
constexpr std::chrono::milliseconds kChunkPause{10};
// The pace is for reading along; past this much of a reply it would only hold the worker (a 1 MB
// reply took ten minutes), so the rest goes out unpaced.
constexpr size_t kPacedBytes = 64u << 10;

// Delivery failures are caught here and logged at debug level, so a page that has gone away cannot
// turn a finished generation into an error.
void emit_chunk(EventSink* events, const std::string& request_id, std::string_view chunk, bool done,
                const std::optional<std::string>& error) {
    if (!events) return;
    Json payload = Json::object();
    payload["requestId"] = request_id;
    payload["chunk"] = std::string(chunk);
    payload["done"] = done;
    payload["error"] = or_null(error);
    try {
        events->emit(kChunkEvent, payload);
    } catch (const std::exception& failure) {
        log::debug("nl2sql", std::string("chunk event dropped: ") + failure.what());
    }
}

}  // namespace

ChatTranscript ChatTranscript::from_json(const Json& value) {
    if (!value.is_array())
        throw InvalidInput("invalid type: " + describe_json_value(value) + ", expected a sequence");
    ChatTranscript transcript;
    for (const Json& item : value) transcript.messages.push_back(ChatMessage::from_json(item));
    return transcript;
}

// Cuts after a line feed or after 18 characters, whichever comes first. A line of 40 characters
// goes out as 18, 18 and 4, followed by an empty event marked done.
void replay_sql_reply(EventSink* events, const std::string& request_id, std::string_view reply, const LlmState& llm) {
    size_t start = 0;
    size_t count = 0;
    size_t i = 0;
    while (i < reply.size()) {
        const bool line_feed = reply[i] == '\n';
        if (!text::detail::decode(reply, i)) ++i;  // a stray byte counts as one character
        ++count;
        if (line_feed || count == kChunkChars) {
            emit_chunk(events, request_id, reply.substr(start, i - start), false, std::nullopt);
            start = i;
            count = 0;
            // Here i is a byte offset, not a character count. Plain ASCII without line feeds takes
            // 3640 pauses up to the limit, about 36 seconds; short lines add more.
            if (i <= kPacedBytes) llm.sleep_for(kChunkPause);
        }
    }
    // Sends the tail left when the reply ends without a line feed or a full chunk.
    if (start < reply.size()) emit_chunk(events, request_id, reply.substr(start), false, std::nullopt);
    emit_chunk(events, request_id, "", true, std::nullopt);
}

std::string generate_sql_stream(const AppState& app, LlmState& llm, EventSink* events, const std::string& request_id,
                                const GenerateSqlInput& input) {
    std::string reply;
    try {
        reply = generate_sql(app, llm, input);
    } catch (const std::exception& error) {
        // The page gets its closing event before the exception travels on, and the bare throw
        // keeps the exception's type for the caller.
        emit_chunk(events, request_id, "", true, std::string(error.what()));
        throw;
    }
    replay_sql_reply(events, request_id, reply, llm);
    return reply;
}

}  // namespace varnoth
