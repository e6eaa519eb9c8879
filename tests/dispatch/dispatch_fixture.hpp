// Invokes commands exactly as the page does and waits for the single reply.
#pragma once
#include "dispatch/dispatcher.hpp"

#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

namespace varnoth::testing {

struct Answer {
    bool ok = false;
    std::string body;
};

// Dispatches through invoke() (unknown names answered as the shell does) and waits up to 10 s.
inline Answer call(const Dispatcher& dispatcher, const std::string& name, const std::string& payload = "{}",
                   bool bytes = false) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher.invoke(name, Payload{payload, bytes},
                      [promise](bool ok, std::string body) { promise->set_value(Answer{ok, std::move(body)}); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        throw std::runtime_error("no reply from " + name);
    return future.get();
}

}  // namespace varnoth::testing
