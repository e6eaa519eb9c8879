// The MCP endpoint's handlers given requests already read off the connection: its screen (Host,
// Origin, token, path, media types) and then its handler (sessions, JSON-RPC, the tools over a
// knowledge base of their own). Each input is a fresh endpoint whose session is opened first; it
// holds requests separated by NUL bytes, each "METHOD PATH", header lines, an empty line and the
// body. "$SESSION" stands for the session's id, which the fuzzer cannot know.
#include "mcp_server/mcp_endpoint.hpp"
#include "memory/knowledge_base.hpp"
#include "support/fuzz_input.hpp"

#include <nlohmann/json.hpp>

using namespace varnoth;
using http_server::Request;

namespace {

const char* const kToken = "fuzz-token";

mcp_server::ToolState& tool_state() {
    static mcp_server::ToolState state = [] {
        mcp_server::ToolState s;
        s.knowledge_base = std::make_shared<Guarded<KnowledgeBaseRef>>(
            std::make_shared<KnowledgeBase>(KnowledgeBase::init(fuzz::scratch_folder() / "knowledge.db")));
        s.active_engine = std::make_shared<Guarded<EngineRef>>();
        return s;
    }();
    return state;
}

std::string replaced(std::string text, std::string_view from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// "METHOD PATH?QUERY\nName: value\n...\n\nbody"; line ends may be CRLF.
Request parsed(std::string_view text, const std::string& session) {
    Request request;
    std::string_view head = text;
    for (std::string_view blank : {"\r\n\r\n", "\n\n"})
        if (const size_t at = text.find(blank); at != std::string_view::npos) {
            head = text.substr(0, at);
            request.body = replaced(std::string(text.substr(at + blank.size())), "$SESSION", session);
            break;
        }
    for (bool first = true; !head.empty(); first = false) {
        const size_t end = head.find('\n');
        std::string_view line = head.substr(0, end);
        head = end == std::string_view::npos ? std::string_view() : head.substr(end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (first) {
            const size_t space = line.find(' ');
            request.method = std::string(line.substr(0, space));
            request.target = space == std::string_view::npos ? "/" : std::string(line.substr(space + 1));
            request.path = request.target.substr(0, request.target.find('?'));
            continue;
        }
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        request.headers.push_back({std::string(line.substr(0, colon)), replaced(std::string(value), "$SESSION", session)});
    }
    return request;
}

std::string open_session(mcp_server::McpEndpoint& endpoint) {
    Request initialize;
    initialize.method = "POST";
    initialize.path = initialize.target = "/mcp";
    initialize.headers = {{"Host", "127.0.0.1"},
                          {"Authorization", std::string("Bearer ") + kToken},
                          {"Accept", "application/json, text/event-stream"},
                          {"Content-Type", "application/json"}};
    initialize.body = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})";
    const http_server::Response opened = endpoint.respond(initialize);
    for (const auto& header : opened.headers)
        if (header.name == "Mcp-Session-Id") return header.value;
    fuzz::broken_promise("initialize opens a session");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::quiet_logs();
    (void)tool_state();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    mcp_server::McpEndpoint endpoint(tool_state(), kToken);
    const std::string session = open_session(endpoint);
    std::string_view input = fuzz::as_text(data, size);
    for (int i = 0; i < 4 && !input.empty(); ++i) {
        const size_t nul = input.find('\0');
        const Request request = parsed(input.substr(0, nul), session);
        input = nul == std::string_view::npos ? std::string_view() : input.substr(nul + 1);
        fuzz::read_or_refused([&] {
            const http_server::Response response = endpoint.respond(request);
            fuzz::expect(response.status >= 200 && response.status < 600, "an answer has an HTTP status");
        });
    }
    return 0;
}
