// The streamed form of SQL generation: the finished reply replayed to the page as
// "zolan://generate_sql_chunk" events (at most 18 characters or up to a line feed each, 10 ms
// apart), all before the command answers.
#pragma once
#include "nl2sql/sql_generation.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace varnoth {

class EventSink;

// The chat of a command's `messages` argument; throws InvalidInput with a decoder message.
struct ChatTranscript {
    std::vector<ChatMessage> messages;
    static ChatTranscript from_json(const Json& value);
};

// Generates, then replays the reply; a failure is one final event carrying the error, then the
// error is thrown. `events` may be null; an event that cannot be delivered is dropped.
std::string generate_sql_stream(const AppState& app, LlmState& llm, EventSink* events, const std::string& request_id,
                                const GenerateSqlInput& input);

// The replay alone; pauses with the LLM layer's sleeper.
void replay_sql_reply(EventSink* events, const std::string& request_id, std::string_view reply, const LlmState& llm);

}  // namespace varnoth
