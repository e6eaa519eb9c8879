// A runtime whose model is the loopback Ollama fake, with scripted replies and the requests it saw.
#pragma once
#include "llm_runtime_fixture.hpp"

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace varnoth::testing {

class DraftingFixture : public LlmRuntimeFixture {
protected:
    // The next chat reply carries `text`.
    void reply(const std::string& text) { fake(Kind::Ollama).script_chat({200, fake(Kind::Ollama).chat_reply(text)}); }

    // Each request's body, oldest first.
    std::vector<Json> sent_bodies() {
        std::vector<Json> out;
        for (const auto& r : fake(Kind::Ollama).requests()) out.push_back(Json::parse(r.body));
        return out;
    }

    // Each request's messages: [system, user, ...].
    std::vector<Json> sent() {
        std::vector<Json> out;
        for (const auto& body : sent_bodies()) out.push_back(body["messages"]);
        return out;
    }
};

}  // namespace varnoth::testing
