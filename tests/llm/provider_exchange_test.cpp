/*
 * Sends chat requests through run_llm_chat_single to loopback fakes and checks what arrives there
 * and what answer or error text comes back. Most tests take one path: make_state builds a state
 * whose cloud endpoints are the fakes, config_for picks provider and model, and the fake's
 * recorded requests are read afterwards. A request that must not go out is checked by its error
 * text, by a request count of zero, or both. The last four tests need neither state nor server:
 * they call the reader of JSON replies, the key masking, the strict-schema check and the contract
 * schemas directly.
 */
#include "fakes/broken_body_server.hpp"
#include "llm/output_contracts.hpp"
#include "llm/provider_exchange.hpp"
#include "llm_fixture.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// One turn for each way a role can be mapped. Only the exact "ai" becomes the assistant; "system"
// and the capitalised "AI" both go out as user turns, as the expected strings below show.
const std::vector<ChatMessage> kTurns = {{"user", "hi"}, {"ai", "yo"}, {"system", "sys"}, {"AI", "x"}};

// One request and the exact path and body it must produce. The kind selects the fake that should
// receive it, the provider is the name the code under test dispatches on, and the two have to
// agree in each row.
struct BodyCase {
    const char* label;
    Kind kind;
    std::string provider, model, system_prompt, operation;
    bool json_mode;
    std::string path;  // as the fake received it (decoded)
    std::string body;
};

// The contract as OpenAI gets it. Bodies are compared as text, so the order of the keys here is
// part of the expectation, not only their values.
const std::string kReplan =
    R"({"type":"object","additionalProperties":false,"properties":{"replan":{"type":"boolean"},"reasoning":{"type":"string"},)"
    R"("inject_steps":{"type":"array","items":{"type":"object","additionalProperties":false,"properties":{"tool":{"type":"string"},)"
    R"("rationale":{"type":"string"}},"required":["tool","rationale"]}}},"required":["replan","reasoning","inject_steps"]})";
// The same contract without additionalProperties. The key order differs too: removing that key
// puts the object's last key in its place, so type, additionalProperties, properties, required
// becomes type, required, properties, at both object levels.
const std::string kReplanForGemini =
    R"({"type":"object","required":["replan","reasoning","inject_steps"],"properties":{"replan":{"type":"boolean"},)"
    R"("reasoning":{"type":"string"},"inject_steps":{"type":"array","items":{"type":"object","required":["tool","rationale"],)"
    R"("properties":{"tool":{"type":"string"},"rationale":{"type":"string"}}}}}})";
// The system prompt "S" leads the list as its own message, while the turn whose role was "system"
// stays in its place as a user message.
const std::string kOpenAiTurns =
    R"("messages":[{"role":"system","content":"S"},{"role":"user","content":"hi"},{"role":"assistant","content":"yo"},)"
    R"({"role":"user","content":"sys"},{"role":"user","content":"x"}])";
// A bare array without a system message, for Anthropic, which takes the prompt in a separate
// field. The Ollama row drops the opening bracket with substr(1) so that it can put its system
// element in front.
const std::string kPlainTurns =
    R"([{"role":"user","content":"hi"},{"role":"assistant","content":"yo"},{"role":"user","content":"sys"},{"role":"user","content":"x"}])";
// Gemini calls the assistant "model" and wraps each text in a parts list. The fragment has no
// outer braces because each row joins it between the system instruction and an optional
// generationConfig.
const std::string kGeminiTurns =
    R"("contents":[{"role":"user","parts":[{"text":"hi"}]},{"role":"model","parts":[{"text":"yo"}]},)"
    R"({"role":"user","parts":[{"text":"sys"}]},{"role":"user","parts":[{"text":"x"}]}])";

// Adds nothing to the fixture but a suite name. Each test gets a fresh fixture object, so request
// counts and slept_ms_ start at zero every time.
class ExchangeTest : public LlmFixture {};

TEST_F(ExchangeTest, RequestBytesPerProvider) {
    // Rows for one provider differ in what decides the output format. For OpenAI in JSON mode, a
    // contract together with a supporting model gives json_schema, and lacking either gives plain
    // json_object. Gemini needs only the contract for a responseSchema.
    const std::vector<BodyCase> cases = {
        {"openai plain: system first, roles mapped, 0.0", Kind::OpenAi, "openai", "gpt-4o", "S", "generate_sql", false,
         "/v1/chat/completions", R"({"model":"gpt-4o",)" + kOpenAiTurns + R"(,"temperature":0.0})"},
        {"openai strict contract, model in capitals", Kind::OpenAi, "openai", "GPT-4O-MINI", "S", "agent_replan_check",
         true, "/v1/chat/completions",
         R"({"model":"GPT-4O-MINI",)" + kOpenAiTurns +
             R"(,"temperature":0.0,"response_format":{"type":"json_schema","json_schema":{"name":"varnoth_agent_replan_check_contract","strict":true,"schema":)" +
             kReplan + "}}}"},
        {"openai model without strict support", Kind::OpenAi, "openai", "gpt-3.5-turbo", "S", "agent_replan_check", true,
         "/v1/chat/completions",
         R"({"model":"gpt-3.5-turbo",)" + kOpenAiTurns + R"(,"temperature":0.0,"response_format":{"type":"json_object"}})"},
        {"openai operation without contract", Kind::OpenAi, "openai", "o3-mini", "S", "narrative_generate", true,
         "/v1/chat/completions",
         R"({"model":"o3-mini",)" + kOpenAiTurns + R"(,"temperature":0.0,"response_format":{"type":"json_object"}})"},
        {"anthropic: system apart, integer max_tokens, json mode ignored", Kind::Anthropic, "anthropic", "claude-x",
         "S", "agent_replan_check", true, "/v1/messages",
         R"({"model":"claude-x","max_tokens":77,"system":"S","messages":)" + kPlainTurns + "}"},
        {"gemini plain", Kind::Gemini, "gemini", "gemini-2.0-flash", "S", "generate_sql", false,
         "/v1beta/models/gemini-2.0-flash:generateContent",
         R"({"systemInstruction":{"parts":[{"text":"S"}]},)" + kGeminiTurns + "}"},
        {"gemini contract stripped of additionalProperties", Kind::Gemini, "gemini", "gemini-2.0-flash", "S",
         "agent_replan_check", true, "/v1beta/models/gemini-2.0-flash:generateContent",
         R"({"systemInstruction":{"parts":[{"text":"S"}]},)" + kGeminiTurns +
             R"(,"generationConfig":{"responseMimeType":"application/json","responseSchema":)" + kReplanForGemini + "}}"},
        {"gemini json mode without contract", Kind::Gemini, "gemini", "gemini-2.0-flash", "", "generate_sql", true,
         "/v1beta/models/gemini-2.0-flash:generateContent",
         R"({"systemInstruction":{"parts":[{"text":""}]},)" + kGeminiTurns +
             R"(,"generationConfig":{"responseMimeType":"application/json"}})"},
        {"gemini model encoded as one path segment", Kind::Gemini, "gemini", "a/b?c", "S", "generate_sql", false,
         "/v1beta/models/a/b?c:generateContent", R"({"systemInstruction":{"parts":[{"text":"S"}]},)" + kGeminiTurns + "}"},
        {"ollama: empty system element kept, stream false, json mode ignored", Kind::Ollama, "ollama", "llama3", "",
         "agent_replan_check", true, "/api/chat",
         R"({"model":"llama3","messages":[{"role":"system","content":""},)" + kPlainTurns.substr(1) +
             R"(,"stream":false})"},
    };
    auto state = make_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        LlmProviderFake& f = fake(c.kind);
        // Several rows share one fake and its request log keeps growing, so the count is taken
        // before the call and compared with its successor afterwards.
        const size_t before = f.request_count();
        LlmConfig config = config_for(c.provider, c.model);
        // The limit of 77 is an unusual number so that it stands out in a body. Only the Anthropic
        // row expects it, as max_tokens; the other providers' bodies must not contain it.
        LlmOutcome out = run_llm_chat_single(*state, config, {c.operation, c.system_prompt, kTurns, 77, 0, c.json_mode});
        // Has to be an ASSERT because the next line dereferences the answer. A failure here ends
        // the whole test, so later rows are not run.
        ASSERT_TRUE(out.ok()) << out.error;
        EXPECT_EQ(*out.answer, "ok");
        // Exactly one more request means the call was not repeated, and it makes the last logged
        // request surely the one this row sent.
        ASSERT_EQ(f.request_count(), before + 1);
        const auto seen = f.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.path, c.path);
        // Compared byte for byte, so a changed key order, an extra space or 0 in place of 0.0
        // fails even though the JSON would mean the same.
        EXPECT_EQ(seen.body, c.body);
    }
    LlmConfig trailing_slash = config_for("ollama", "llama3");
    // The path is appended to the base URL as it stands: a base ending in "/" plus "/api/chat"
    // arrives with two slashes, and that is the behaviour fixed here.
    trailing_slash.base_url += "/";
    ASSERT_TRUE(run_llm_chat_single(*state, trailing_slash, {"op", "", {}, 10, 0, false}).ok());
    EXPECT_EQ(fake(Kind::Ollama).requests().back().path, "//api/chat");
}

TEST_F(ExchangeTest, HeadersCarryTheKeyOnlyWhereTheProviderExpectsIt) {
    auto state = make_state();
    for (auto [kind, provider] : {std::pair{Kind::OpenAi, "openai"}, {Kind::Anthropic, "anthropic"},
                                  {Kind::Gemini, "gemini"}, {Kind::Ollama, "ollama"}}) {
        // Each provider is called once, which the lookup below relies on when it reads the first
        // request of each fake.
        ASSERT_TRUE(run_llm_chat_single(*state, config_for(provider, "m"), {"op", "", {}, 10, 0, false}).ok());
    }
    auto only = [&](Kind k) { return fake(k).requests().at(0); };
    EXPECT_EQ(only(Kind::OpenAi).header("Authorization"), "Bearer " + key_);
    EXPECT_EQ(only(Kind::OpenAi).header("Content-Type"), "application/json");
    EXPECT_EQ(only(Kind::Anthropic).header("x-api-key"), key_);
    EXPECT_EQ(only(Kind::Anthropic).header("anthropic-version"), "2023-06-01");
    EXPECT_EQ(only(Kind::Anthropic).header("content-type"), "application/json");
    EXPECT_EQ(only(Kind::Gemini).header("x-goog-api-key"), key_);
    // config_for puts the key into the Ollama configuration as well, so this loop checks that the
    // key is left out on sending, not that it was absent from the start. It searches inside the
    // values, so a prefix such as "Bearer " would not hide it.
    for (const auto& [name, value] : only(Kind::Ollama).headers)
        EXPECT_EQ(value.find(key_), std::string::npos) << "Ollama got the key in " << name;
}

TEST_F(ExchangeTest, RepliesAndFailures) {
    // One scripted server reply and the result it must lead to. The ok flag decides whether the
    // expected text is compared with the answer or with the error.
    struct Case {
        const char* label;
        Kind kind;
        const char* provider;
        LlmProviderFake::Reply reply;
        bool ok;
        std::string expected;  // the answer or the error; one ending in "…" is the error's start
    };
    const LlmProviderFake::Reply cut{200, "", {}, false, true};  // the body breaks off after the headers
    // Works on a copy, so the shared reply keeps its status of 200 for the row that uses it
    // directly.
    auto cut_with = [&](int status) {
        LlmProviderFake::Reply reply = cut;
        reply.status = status;
        return reply;
    };
    // The key appears twice, so masking only the first occurrence would fail the rows that expect
    // two runs of asterisks.
    const std::string echoed = R"({"error":"bad key )" + key_ + " and again " + key_ + R"("})";
    // Past the answer's value bound in 3 MB; a long text is one value however long.
    std::string swollen = R"({"choices":[{"message":{"content":"x"}}],"pad":[)";
    // Adds 1,048,576 empty objects of three bytes each. Together with the values around them they
    // exceed the limit of 1,048,576 named in the expected error.
    for (size_t i = 0; i < (size_t{1} << 20); ++i) swollen += "{},";
    // Overwrites the trailing comma with the closing bracket. The document is then valid JSON, and
    // only its number of values can be the reason for rejecting it.
    swollen.back() = ']';
    swollen += "}";
    // At 8 MiB this is larger than the rejected document above, yet it must be accepted, which
    // shows that the limit counts values and not bytes.
    const std::string long_text(8u << 20, 'a');
    const std::vector<Case> cases = {
        {"openai first choice only", Kind::OpenAi, "openai",
         {200, R"({"choices":[{"message":{"content":"one"}},{"message":{"content":"two"}}]})"}, true, "one"},
        {"openai empty choices is an empty answer", Kind::OpenAi, "openai", {200, R"({"choices":[]})"}, true, ""},
        {"anthropic content text", Kind::Anthropic, "anthropic", {200, R"({"content":[{"text":"hey"}]})"}, true, "hey"},
        {"gemini candidate part", Kind::Gemini, "gemini",
         {200, R"({"candidates":[{"content":{"parts":[{"text":"g"}]}}]})"}, true, "g"},
        {"ollama message content", Kind::Ollama, "ollama", {200, R"({"message":{"content":"o"}})"}, true, "o"},
        {"non-string content is empty", Kind::Ollama, "ollama", {200, R"({"message":{"content":5}})"}, true, ""},
        {"many small values", Kind::OpenAi, "openai", {200, swollen}, false,
         "error decoding response body: JSON document holds more than 1048576 values"},
        {"a long answer", Kind::Ollama, "ollama", {200, R"({"message":{"content":")" + long_text + "\"}}"}, true, long_text},
        {"openai 401 masks the echoed key", Kind::OpenAi, "openai", {401, echoed}, false,
         R"(OpenAI API Error: {"error":"bad key ******** and again ********"})"},
        {"anthropic 401", Kind::Anthropic, "anthropic", {401, echoed}, false,
         R"(Anthropic API Error: {"error":"bad key ******** and again ********"})"},
        {"gemini 400", Kind::Gemini, "gemini", {400, echoed}, false,
         R"(Gemini API Error: {"error":"bad key ******** and again ********"})"},
        {"a refusal of megabytes is quoted by its start", Kind::OpenAi, "openai",
         {500, std::string(1995, 'x') + key_ + std::string(4u << 20, 'y')}, false, "OpenAI API Error: xxxxx…"},
        {"ollama status reads its reason phrase, not the body", Kind::Ollama, "ollama", {500, "model exploded"}, false,
         "Ollama API Error: 500 Internal Server Error"},
        {"openai non-JSON 200 masks the key", Kind::OpenAi, "openai", {200, key_}, false,
         "error decoding response body: expected value at line 1 column 1"},
        {"ollama non-JSON 200", Kind::Ollama, "ollama", {200, "{"}, false,
         "error decoding response body: EOF while parsing an object at line 1 column 1"},
        {"a 200 whose body breaks off is the client's text", Kind::OpenAi, "openai", cut, false,
         "POST 127.0.0.1: reading the body of the 200 answer: …"},
        // A refusal whose body breaks off still reads as a refusal: its body counts as empty.
        {"ollama refusal cut off: the status line", Kind::Ollama, "ollama", cut_with(503), false,
         "Ollama API Error: 503 Service Unavailable"},
        {"openai refusal cut off: empty body", Kind::OpenAi, "openai", cut_with(500), false, "OpenAI API Error: "},
        {"anthropic refusal cut off", Kind::Anthropic, "anthropic", cut_with(529), false, "Anthropic API Error: "},
        {"gemini refusal cut off", Kind::Gemini, "gemini", cut_with(429), false, "Gemini API Error: "},
        {"hang is cut by the time-out", Kind::Anthropic, "anthropic", {200, "", {}, true}, false, "POST 127.0.0.1…"},
    };
    auto state = make_state();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Scripted just before the call, on the fake that this row's provider talks to. One state
        // serves all rows, so a failed exchange must not spoil the next one.
        fake(c.kind).script_chat(c.reply);
        LlmOutcome out = run_llm_chat_single(*state, config_for(c.provider, "m"), {"op", "", {{"user", "q"}}, 10, 0, false});
        ASSERT_EQ(out.ok(), c.ok) << out.error;
        if (c.ok) {
            EXPECT_EQ(*out.answer, c.expected);
        } else {
            // A plain comparison would not do, because some errors end in text that comes from the
            // HTTP client and only their start is fixed.
            EXPECT_TRUE(fakes::message_matches(out.error, c.expected)) << out.error;
            // Searches for the first eight characters of the key, so a key cut off in the middle
            // is noticed as well as a whole one. This matters for the row with the huge refusal,
            // where the key sits after 1,995 other characters and the quoted text is shortened.
            EXPECT_EQ(out.error.find(key_.substr(0, 8)), std::string::npos) << out.error;
            // Keeps errors short whatever the server sends: the largest refusal here has a body of
            // more than 4 MiB.
            EXPECT_LT(out.error.size(), 4096u);
        }
    }
}

TEST_F(ExchangeTest, RequestsThatCannotBeMade) {
    auto state = make_state();
    LlmConfig broken_key = config_for("openai", "gpt-4o");
    // A line break would end the header and start another one, so a key containing it must be
    // refused while the request is being built.
    broken_key.api_key = key_ + "\r\nX-Injected: 1";
    LlmOutcome not_built = run_llm_chat_single(*state, broken_key, {"op", "", {}, 10, 0, false});
    EXPECT_EQ(not_built.error, "POST 127.0.0.1: invalid header value");
    // make_state has already started this fake, so a count of zero means that the request never
    // arrived, not that nobody was listening.
    EXPECT_EQ(fake(Kind::OpenAi).request_count(), 0u);

    LlmConfig ollama = config_for("ollama", "llama3");
    // Must stay alive until the bind check below, since the object is what keeps the port taken.
    const fakes::HeldLoopbackPort nothing_listens;
    ollama.base_url = nothing_listens.base_url();
    LlmOutcome refused = run_llm_chat_single(*state, ollama, {"op", "", {}, 10, 0, false});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("POST 127.0.0.1"), std::string::npos) << refused.error;
    // Held, the port is given to no server started meanwhile, so it keeps refusing.
    httplib::Server other;
    EXPECT_FALSE(other.bind_to_port("127.0.0.1", nothing_listens.port()));

    // Prompts never travel in clear text off this machine.
    ollama.base_url = "http://192.0.2.1:11434";
    // The host lies in a range reserved for documentation. The exact message shows that the
    // address itself is refused, where a connection attempt would have ended in a "POST" error
    // like the one above.
    EXPECT_EQ(run_llm_chat_single(*state, ollama, {"op", "", {}, 10, 0, false}).error,
              "plain HTTP is only allowed to loopback (host 192.0.2.1)");
}

TEST_F(ExchangeTest, StubAndUnknownProvidersSendNothing) {
    auto state = make_state();
    // Provider names are matched exactly: other capitals, a trailing blank, an empty name and a
    // shortened name are all unknown.
    for (const char* provider : {"OpenAI", "openai ", "", "local"}) {
        EXPECT_EQ(run_llm_chat_single(*state, config_for(provider, "m"), {"op", "", {}, 10, 0, false}).error,
                  "Unknown provider")
            << provider;
    }
    // The operation has a contract and JSON mode is on, yet the stub still returns its fixed text.
    // Only the model name, "tiny" here, is filled in.
    LlmOutcome stub = run_llm_chat_single(*state, config_for("local_embedded", "tiny"), {"decompose_analysis", "", {}, 10, 0, true});
    ASSERT_TRUE(stub.ok());
    EXPECT_EQ(*stub.answer,
              "Offline stub (model `tiny`).\n```sql\nSELECT * FROM employees LIMIT 10;\n```\n[CHART_TYPE: table]");
    // The total for the whole test, so it also shows that the four unknown providers above did not
    // wait at all. The fixture's sleeper only adds up the durations, hence no real second passes.
    EXPECT_EQ(slept_ms_, 1000);
    for (Kind k : {Kind::OpenAi, Kind::Anthropic, Kind::Gemini, Kind::Ollama}) EXPECT_EQ(fake(k).request_count(), 0u);
}

TEST_F(ExchangeTest, StubWaitsAboutASecondInRealTime) {
    LlmStateOptions o = options();
    // Without an injected sleeper the state has to wait by itself, which is what this test
    // measures.
    o.sleep = nullptr;
    LlmState state(o);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(run_llm_chat_single(state, config_for("local_embedded", "m"), {"op", "", {}, 10, 0, false}).ok());
    // Ten milliseconds below the nominal second leave room for timer rounding. There is no upper
    // bound, so a slow machine cannot fail the test.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(990));
}

TEST_F(ExchangeTest, TlsTrustsOnlyTheInjectedAuthority) {
    const auto certs = fakes::make_test_certificates(home_ / "certs");
    // A local object outside the fixture's map, so fake(Kind::OpenAi) still means the plain HTTP
    // one. Its certificates lie under home_ and are removed with it.
    LlmProviderFake secure(Kind::OpenAi, certs, key_);
    LlmStateOptions o = options();
    // options() has filled in the plain fake's address, so the TLS address must be set after that
    // call and before the state is built.
    o.endpoints.openai_base = secure.base_url();
    LlmState without_ca(o);
    // The key doubles as the system prompt here, so the search below would also find prompt text
    // that slipped into the error.
    LlmOutcome refused = run_llm_chat_single(without_ca, config_for("openai", "gpt-4o"), {"op", key_, {}, 10, 0, false});
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error.find("certificate"), std::string::npos) << refused.error;
    EXPECT_EQ(refused.error.find(key_), std::string::npos);

    // The endpoint stays the same and only the authority is added, so the different outcome comes
    // from the trust setting alone. A second state is built because the options are handed over at
    // construction.
    o.ca_file = certs.ca_file.string();
    LlmState with_ca(o);
    LlmOutcome ok = run_llm_chat_single(with_ca, config_for("openai", "gpt-4o"), {"op", "", {}, 10, 0, false});
    EXPECT_TRUE(ok.ok()) << ok.error;
}

TEST(LlmJson, ParseLlmJsonObject) {
    std::string many_values = "[";
    // 1,048,576 zeros plus the array that holds them make 1,048,577 values, one more than the
    // limit quoted in the exchange test's error.
    for (size_t i = 0; i < (size_t{1} << 20); ++i) many_values += "0,";
    many_values.back() = ']';
    struct Case {
        const char* label;
        std::string reply;
        std::string expected;  // compact JSON, or "" for the error
    };
    // Text around the JSON is tolerated by taking the span from the first opening to the last
    // closing brace. For {"a":1} and {"b":2} that span covers both objects and the word between
    // them, so it is not valid JSON and the reply is rejected. At the nesting limit, 127 arrays
    // inside one object make 128 levels and still parse.
    const std::vector<Case> cases = {
        {"fenced json block", "```json\n{\"a\": 1}\n```", R"({"a":1})"},
        {"prose before", "Here you go: {\"a\": [1, 2]} hope it helps", R"({"a":[1,2]})"},
        {"bare array", " [1,2] ", "[1,2]"},
        {"bare number", "\n42\n", "42"},
        {"line breaks around", "\r\n{\"x\":null}\n\n", R"({"x":null})"},
        {"two objects: one span only", "{\"a\":1} and {\"b\":2}", ""},
        {"stray closing brace later", "{\"a\":1} oops }", ""},
        {"no brace", "no json here", ""},
        {"brace order reversed", "} {", ""},
        // Past the reader's nesting limit, as the whole text and as the span between the braces.
        {"nested 100,000 deep", std::string(100000, '[') + std::string(100000, ']'), ""},
        {"nested deep between braces", "plan: {\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}", ""},
        {"nested to the limit", "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}",
         "{\"a\":" + std::string(127, '[') + std::string(127, ']') + "}"},
        // More values than any reply to our prompts, whole and between the braces.
        {"many small values", many_values, ""},
        {"many small values between braces", "draft: {\"a\":" + many_values + "}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.expected.empty()) {
            try {
                parse_llm_json_object(c.reply);
                // Reached only if the parser did not throw. An exception of another type is not
                // caught below and fails the test too.
                ADD_FAILURE() << "parsed";
            } catch (const InvalidInput& e) {
                // Each rejected reply gives this one message, whether the text had no braces, bad
                // syntax, too deep nesting or too many values.
                EXPECT_STREQ(e.what(), "LLM response did not contain valid JSON object");
            }
        } else {
            EXPECT_EQ(parse_llm_json_object(c.reply).dump(), c.expected);
        }
    }
}

TEST(LlmJson, SanitizeAndStrictSchemaSupport) {
    // The mask has eight characters whatever the length of the secret, so it does not reveal that
    // length.
    EXPECT_EQ(sanitize_error("aXaXa", "a"), "********X********X********");
    // Matching runs from left to right and goes on after each hit: the first two letters are
    // replaced and the third is left over.
    EXPECT_EQ(sanitize_error("aaa", "aa"), "********a");  // no overlap
    // An empty secret would match at every position, so it has to leave the text unchanged.
    EXPECT_EQ(sanitize_error("keep", ""), "keep");
    // Capitals do not matter, and "gpt-4" counts even after a prefix, as in "my-gpt-4". The "xo1"
    // in the list below shows that "o1" gets no such freedom.
    for (const char* yes : {"gpt-4o", "GPT-4O-MINI", "gpt-4.1", "gpt-4-turbo", "o1", "o3-mini", "my-gpt-4"})
        EXPECT_TRUE(openai_supports_json_schema(yes)) << yes;
    for (const char* no : {"gpt-3.5-turbo", "o4-mini", "xo1", ""}) EXPECT_FALSE(openai_supports_json_schema(no)) << no;
}

TEST(OutputContracts, CatalogueShape) {
    // Lookup needs the exact operation name. A capital, a leading blank or a missing last letter
    // finds nothing, and neither does an operation that has no contract.
    for (const char* none : {"Agent_replan_check", " agent_replan_check", "agent_replan_chec", "generate_sql", ""})
        EXPECT_FALSE(structured_output_contract_schema(none)) << none;
    // Two operations share one schema, so a change meant for either of them changes both.
    EXPECT_EQ(structured_output_contract_schema("decompose_analysis")->dump(),
              structured_output_contract_schema("execute_decomposition_plan")->dump());
    EXPECT_EQ(structured_output_contract_schema("decompose_analysis")->dump(),
              R"({"type":"object","additionalProperties":false,"properties":{"assumptions":{"type":"array","items":{"type":"string"}},)"
              R"("steps":{"type":"array","minItems":1,"items":{"type":"object","additionalProperties":false,"properties":{"id":{"type":"integer"},)"
              R"("title":{"type":"string"},"intent":{"type":"string"},"query_hint":{"type":"string"}},"required":["id","title","intent","query_hint"]}},)"
              R"("merge_strategy":{"type":"string"}},"required":["assumptions","steps","merge_strategy"]})");
    const std::string director = structured_output_contract_schema("agent_director_plan")->dump();
    // The closing part of the match shows that input_overrides is optional: it is declared as a
    // property but missing from the required list, and its own keys are not restricted.
    EXPECT_NE(director.find(R"("input_overrides":{"type":"object"}},"required":["tool","rationale"]})"), std::string::npos)
        << director;
    const std::string semantic = structured_output_contract_schema("build_semantic_model")->dump();
    EXPECT_NE(semantic.find(R"("confidence":{"type":"number"})"), std::string::npos);
    EXPECT_NE(semantic.find(R"("entities":{"type":"array","minItems":1,)"), std::string::npos);

    // Each call hands out its own value.
    Json first = *structured_output_contract_schema("agent_replan_check");
    // Changes the copy held by the test. If the catalogue handed out shared data, the next lookup
    // would return "changed".
    first["type"] = "changed";
    EXPECT_EQ((*structured_output_contract_schema("agent_replan_check"))["type"], "object");
}

TEST(OutputContracts, GeminiStripReachesNestedObjectsAndArrayItems) {
    // Here items is an array, unlike in the contracts above, and the field is true in one place
    // and false in the other. Removal must therefore go through arrays and ignore the value.
    Json schema = Json::parse(
        R"({"type":"object","additionalProperties":false,"properties":{"a":{"type":"array","items":[{"additionalProperties":true,"x":1}]}},"required":["a"]})");
    strip_gemini_unsupported_schema_fields(schema);
    // The required key now stands second because it filled the gap left by the removed key. Code
    // that closed the gap by shifting the keys would keep properties before required and fail this
    // comparison.
    EXPECT_EQ(schema.dump(), R"({"type":"object","required":["a"],"properties":{"a":{"type":"array","items":[{"x":1}]}}})");
}

}  // namespace
}  // namespace varnoth::testing
