// An LlmState on a temporary HOME whose providers are loopback fakes, with an in-memory keychain
// (or one that fails) and a sleeper that only records what it was asked to wait.
#pragma once
#include "fakes/llm_provider_fake.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_state.hpp"
#include "memory/knowledge_base.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <system_error>
#include <memory>

namespace varnoth::testing {

using fakes::LlmProviderFake;
using Kind = LlmProviderFake::Kind;

// A keychain that cannot be reached.
class FailingKeychain final : public SecretStore {
public:
    std::optional<std::string> get(const std::string&, const std::string&) override { fail(); }
    void set(const std::string&, const std::string&, const std::string&) override { fail(); }
    bool remove(const std::string&, const std::string&) override { fail(); }

private:
    [[noreturn]] static void fail() {
        throw KeychainError(KeychainError::Kind::unreachable, "the desktop keychain is not reachable");
    }
};

class LlmFixture : public ::testing::Test {
protected:
    LlmFixture() {
        char pattern[] = "/tmp/varnoth-llm-XXXXXX";
        home_ = mkdtemp(pattern);
    }
    // The knowledge base and the fakes go first, so nothing of theirs still writes into the folder;
    // a file a late writer adds is left behind rather than ending the test binary.
    ~LlmFixture() override {
        kb_.reset();
        fakes_.clear();
        std::error_code ignored;
        for (int attempt = 0; attempt < 3 && std::filesystem::exists(home_, ignored); ++attempt)
            std::filesystem::remove_all(home_, ignored);
    }

    LlmProviderFake& fake(Kind kind) {
        auto& slot = fakes_[kind];
        if (!slot) slot = std::make_unique<LlmProviderFake>(kind, key_);
        return *slot;
    }

    std::filesystem::path settings_file() const { return home_ / ".varnoth_llm.json"; }

    // Cloud endpoints point at the fakes (started on first use).
    LlmStateOptions options() {
        LlmStateOptions o;
        o.settings_file = settings_file();
        o.keychain = keychain_;
        o.endpoints = {fake(Kind::OpenAi).base_url(), fake(Kind::Anthropic).base_url(), fake(Kind::Gemini).base_url()};
        o.chat_timeout = std::chrono::seconds(2);
        o.probe_timeout = std::chrono::seconds(2);
        o.sleep = [this](std::chrono::milliseconds d) { slept_ms_ += d.count(); };
        return o;
    }

    std::shared_ptr<LlmState> make_state() { return std::make_shared<LlmState>(options()); }

    LlmConfig config_for(const std::string& provider, const std::string& model) {
        LlmConfig c;
        c.provider = provider;
        c.model = model;
        c.api_key = key_;
        c.base_url = fake(Kind::Ollama).base_url();
        return c;
    }

    KnowledgeBase& kb() {
        if (!kb_) kb_ = std::make_unique<KnowledgeBase>(KnowledgeBase::init(home_ / "knowledge.db"));
        return *kb_;
    }

    // A key distinctive enough to be found anywhere it leaks.
    const std::string key_ = "sk-distinctive-7Q2xZ9";
    std::filesystem::path home_;
    std::shared_ptr<SecretStore> keychain_ = std::make_shared<InMemoryKeychain>();
    std::atomic<int64_t> slept_ms_{0};
    std::map<Kind, std::unique_ptr<LlmProviderFake>> fakes_;
    std::unique_ptr<KnowledgeBase> kb_;
};

}  // namespace varnoth::testing
