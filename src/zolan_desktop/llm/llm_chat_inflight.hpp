// The shared slot of a model call in flight: waiters block on it until the leader publishes.
#pragma once
#include "llm/chat_types.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>

namespace varnoth {

struct InFlightCall {
    std::mutex mutex;
    std::condition_variable published;
    std::optional<LlmOutcome> outcome;
};

}  // namespace varnoth
