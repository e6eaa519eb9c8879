// What a handler receives besides its arguments: the shared objects the shell injects.
#pragma once
#include <string_view>

namespace varnoth {

struct AppState;
class LlmState;
class EventSink;

struct CommandContext {
    AppState* app = nullptr;     // the one AppState
    LlmState* llm = nullptr;     // the one LlmState
    EventSink* events = nullptr; // application handle / invoking window: emits to the page
};

}  // namespace varnoth
