// Invokes commands exactly as the page does and waits for the single reply.
#pragma once
#include "dispatch/dispatcher.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

// Dispatches through invoke() (unknown names answered as the shell does) and waits up to 150 s:
// commands that start real child processes (a venv with its pip) took over 60 s on a loaded
// machine, and the venv's own deadline is 120 s, so a slow one fails with the command's answer,
// not here. The wait only bounds how long a hung call holds its test.
inline Answer call(const Dispatcher& dispatcher, const std::string& name, const std::string& payload = "{}",
                   bool bytes = false) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    dispatcher.invoke(name, Payload{payload, bytes},
                      [promise](bool ok, std::string body) { promise->set_value(Answer{ok, std::move(body)}); });
    if (future.wait_for(std::chrono::seconds(150)) != std::future_status::ready)
        throw std::runtime_error("no reply from " + name);
    return future.get();
}

// The answer of a command that must succeed, parsed; a failure fails the test with its message.
inline Json call_ok(const Dispatcher& dispatcher, const std::string& name, const Json& args = Json::object()) {
    Answer answer = call(dispatcher, name, args.dump());
    EXPECT_TRUE(answer.ok) << name << " " << args.dump() << ": " << answer.body;
    return answer.ok ? Json::parse(answer.body) : Json();
}

// The error text of a command that must fail.
inline std::string call_error(const Dispatcher& dispatcher, const std::string& name,
                              const Json& args = Json::object()) {
    Answer answer = call(dispatcher, name, args.dump());
    EXPECT_FALSE(answer.ok) << name << " " << args.dump() << " answered " << answer.body;
    return answer.body;
}

// The arguments of a person's approval of a unified proposal, as the page sends them: the input
// names the revision the page shows, the latest. `extra` adds keys to the input or replaces them.
inline Json approval_args(const Dispatcher& dispatcher, const Json& proposal_id, const Json& extra = Json::object()) {
    const Json revisions = call_ok(dispatcher, "list_unified_proposal_revisions", {{"proposalId", proposal_id}});
    Json input = {{"proposalId", proposal_id}, {"status", "approved"}};
    if (!revisions.empty()) input["revisionIndex"] = revisions.back()["revisionIndex"];
    for (const auto& [k, v] : extra.items()) input[k] = v;
    return {{"input", input}};
}

}  // namespace varnoth::testing
