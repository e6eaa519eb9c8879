// A loopback server whose answers break off after their status line and headers, for what callers
// say when a body cannot be read. Any method and path; the status is the "status" query parameter,
// else that of a path segment "status-NNN" (for callers that build their own paths under a base
// URL), else 200; the headers announce a body of kAnnouncedBytes. By default the connection
// closes after the body's first 8 bytes; under a path holding "/stall" those bytes come only after
// kPause, and under one holding "/silent" nothing at all is sent before kPause (not even the
// status). HEAD gets the headers alone. Plain HTTP, or HTTPS with the given certificate.
#pragma once
#include "fakes/fake_http_server.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace varnoth::fakes {

// Whether `message` is `expected` whole or, where `expected` ends in "…", begins with the rest of
// it and goes on: how tests pin a text whose tail is the transport's own wording.
inline bool message_matches(const std::string& message, const std::string& expected) {
    constexpr std::string_view ellipsis = "…";
    if (!expected.ends_with(ellipsis)) return message == expected;
    const std::string_view start = std::string_view(expected).substr(0, expected.size() - ellipsis.size());
    return message.starts_with(start) && message.size() > start.size();
}

class BrokenBodyServer {
public:
    static constexpr size_t kAnnouncedBytes = 64;
    static constexpr std::chrono::milliseconds kPause{1500};

    BrokenBodyServer() : BrokenBodyServer(std::make_unique<FakeHttpServer>()) {}
    explicit BrokenBodyServer(const TestCertificates& certs)
        : BrokenBodyServer(std::make_unique<FakeHttpServer>(certs)) {}

    std::string base_url() const { return server_->base_url(); }
    std::string url(const std::string& path) const { return server_->base_url() + path; }

    // Makes `response` (its status set) a body that breaks off as this server's do, for fakes
    // whose scripted answers can break too.
    static void break_off(httplib::Response& response, bool stall = false) {
        response.set_content_provider(kAnnouncedBytes, "application/json",
                                      [stall](size_t, size_t, httplib::DataSink& sink) {
                                          if (stall) std::this_thread::sleep_for(kPause);
                                          sink.write("{\"keys\":", 8);
                                          return false;  // closes short of the announced length
                                      });
    }

private:
    explicit BrokenBodyServer(std::unique_ptr<FakeHttpServer> server) : server_(std::move(server)) {
        const auto handler = [](const httplib::Request& request, httplib::Response& response) {
            if (request.path.find("/silent") != std::string::npos) std::this_thread::sleep_for(kPause);
            response.status = status_of(request);
            break_off(response, request.path.find("/stall") != std::string::npos);
        };
        server_->server().Get(".*", handler);
        server_->server().Post(".*", handler);
        server_->server().Put(".*", handler);
        server_->server().Patch(".*", handler);
        server_->server().Delete(".*", handler);
        server_->start();
    }

    static int status_of(const httplib::Request& request) {
        if (request.has_param("status")) return std::stoi(request.get_param_value("status"));
        const auto at = request.path.find("/status-");
        return at == std::string::npos ? 200 : std::stoi(request.path.substr(at + 8, 3));
    }

    std::unique_ptr<FakeHttpServer> server_;
};

}  // namespace varnoth::fakes
