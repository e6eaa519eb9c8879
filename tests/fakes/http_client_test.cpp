#include "common/http_client.hpp"
#include "fakes/broken_body_server.hpp"
#include "fakes/fake_http_server.hpp"
#include "fakes/tunnel_proxy_fake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <unistd.h>

using namespace varnoth;

TEST(HttpUrl, PolicyAndParsing) {
    struct Case {
        const char* url;
        bool allowed;
    };
    const Case cases[] = {
        {"https://example.com/x", true},       {"http://127.0.0.1:9/x", true},
        {"http://localhost/x", true},          {"http://[::1]:80/", true},
        {"http://example.com/x", false},       {"http://127.0.0.1.evil.com/", false},
        {"http://10.0.0.1/", false},           {"http://user@169.254.169.254/", false},
    };
    for (const auto& c : cases) {
        if (c.allowed)
            EXPECT_NO_THROW(http::check_url_allowed(c.url)) << c.url;
        else
            EXPECT_THROW(http::check_url_allowed(c.url), http::HttpError) << c.url;
    }
    EXPECT_THROW(http::parse_url("ftp://x/"), InvalidInput);
    auto u = http::parse_url("HTTPS://Host.Example:8443/a/b?c=d");
    EXPECT_EQ(u.scheme, "https");
    EXPECT_EQ(u.host, "host.example");
    EXPECT_EQ(u.port, 8443);
    EXPECT_EQ(u.target, "/a/b?c=d");
    EXPECT_EQ(http::percent_encode("a b/é~"), "a%20b%2F%C3%A9~");
    EXPECT_EQ(http::percent_encode_path("/a b//é~/"), "/a%20b//%C3%A9~/");
    // Either case of hex; a short or stray escape stays as written; one pass only; "+" is no space.
    const std::pair<std::string_view, std::string_view> decodes[] = {
        {"a%20b%2f%2F", "a b//"}, {"%41%4", "A%4"}, {"%zz%", "%zz%"}, {"%25%32%35", "%25"}, {"a+b", "a+b"}};
    for (const auto& [in, out] : decodes) EXPECT_EQ(http::percent_decode(in), out) << in;
}

TEST(HttpClient, RoundTripCapsAndTls) {
    fakes::FakeHttpServer plain;
    plain.server().Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        res.set_header("X-Seen", req.get_header_value("X-Token"));
        res.set_content(req.body, "text/plain");
    });
    plain.server().Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(2048, 'x'), "text/plain");
    });
    plain.server().Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("http://127.0.0.1:9/elsewhere");
    });
    plain.start();

    http::Request r;
    r.method = "POST";
    r.url = plain.base_url() + "/echo";
    r.headers = {{"X-Token", "t1"}};
    r.body = "hello";
    auto res = http::send(r);
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "hello");
    EXPECT_EQ(res.header("x-seen"), "t1");

    http::Request big;
    big.url = plain.base_url() + "/big";
    big.max_response_bytes = 2048;
    EXPECT_EQ(http::send(big).body.size(), 2048u);
    big.max_response_bytes = 2047;
    try {
        http::send(big);
        FAIL() << "expected the size cap";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::HttpError::Kind::TooLarge);
        EXPECT_EQ(e.status(), 200);  // the cap is reached while reading the body
    }

    http::Request redirect;
    redirect.url = plain.base_url() + "/redirect";
    EXPECT_EQ(http::send(redirect).status, 302);  // not followed

    auto dir = std::filesystem::temp_directory_path() / ("varnoth-http-" + std::to_string(::getpid()));
    auto certs = fakes::make_test_certificates(dir);
    fakes::FakeHttpServer tls(certs);
    tls.server().Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    tls.start();
    http::Request secure;
    secure.url = tls.base_url() + "/";
    EXPECT_THROW(http::send(secure), http::HttpError);  // unknown CA
    secure.ca_file = certs.ca_file.string();
    EXPECT_EQ(http::send(secure).body, "ok");
    secure.ca_file = (dir / "missing-ca.pem").string();  // a trust anchor that cannot be loaded
    try {
        http::send(secure);
        FAIL() << "expected a set-up failure";
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.kind(), http::HttpError::Kind::Setup) << e.what();
        EXPECT_FALSE(e.status_arrived());
    }
    std::filesystem::remove_all(dir);
}

TEST(HttpClient, StatusLinesComeFromOneTable) {
    const std::pair<long, std::string_view> cases[] = {{200, "200 OK"},
                                                      {203, "203 Non Authoritative Information"},
                                                      {404, "404 Not Found"},
                                                      {418, "418 I'm a teapot"},
                                                      {511, "511 Network Authentication Required"},
                                                      {299, "299 <unknown status code>"},
                                                      {599, "599 <unknown status code>"}};
    for (const auto& [status, line] : cases) EXPECT_EQ(http::status_line(status), line);
    EXPECT_EQ(http::reason_phrase(503), "Service Unavailable");
    EXPECT_EQ(http::reason_phrase(599), "");
}

// A failure once the status has arrived is a body read, whatever broke it; before the status, a
// time-out stays a time-out.
TEST(HttpClient, FailuresAfterTheStatusAreBodyReads) {
    fakes::BrokenBodyServer broken;
    struct Case {
        std::string path;
        http::HttpError::Kind kind;
        long status;
    };
    const Case cases[] = {
        {"/cut", http::HttpError::Kind::BodyRead, 200},
        {"/cut?status=500", http::HttpError::Kind::BodyRead, 500},
        {"/stall", http::HttpError::Kind::BodyRead, 200},
        {"/silent", http::HttpError::Kind::Timeout, 0},
    };
    for (const auto& c : cases) {
        http::Request r;
        r.url = broken.url(c.path);
        r.timeout = std::chrono::milliseconds(400);
        try {
            http::send(r);
            ADD_FAILURE() << c.path << " answered";
        } catch (const http::HttpError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.path << ": " << e.what();
            EXPECT_EQ(e.status(), c.status) << c.path;
        }
    }
    // A caller that wants the status alone has it, whatever the body does afterwards.
    const std::pair<std::string, long> status_only[] = {{"/stall", 200}, {"/cut?status=500", 500}};
    for (const auto& [path, status] : status_only) {
        http::Request r;
        r.url = broken.url(path);
        r.timeout = std::chrono::milliseconds(400);
        r.status_only = true;
        const http::Response response = http::send(r);
        EXPECT_EQ(response.status, status) << path;
        EXPECT_EQ(response.header("Content-Length"), "64") << path;
        EXPECT_EQ(response.body, "") << path;
    }
    http::Request head;
    head.method = "HEAD";
    head.url = broken.url("/cut");
    EXPECT_EQ(http::send(head).header("Content-Length"), "64");
}

// Behind a proxy the tunnel's "200 Connection established" is the proxy's answer, not the
// server's: a tunnel that closes before the server answers is a transport failure. Through a
// tunnel that works, the server's own status is the one reported, with or without a body, also to
// a caller that wants the status alone.
TEST(HttpClient, OnlyTheServersStatusCountsBehindAProxy) {
    const auto dir = std::filesystem::temp_directory_path() / ("varnoth-http-proxy-" + std::to_string(::getpid()));
    const auto certs = fakes::make_test_certificates(dir);
    fakes::BrokenBodyServer broken(certs);
    fakes::TunnelProxyFake closing;
    fakes::TunnelProxyFake relaying(fakes::TunnelProxyFake::Tunnel::Relay);
    struct Case {
        const char* label;
        const fakes::TunnelProxyFake& proxy;
        std::string method;
        std::string path;
        std::optional<http::HttpError::Kind> kind;  // none: answered
        long status;
        bool status_only = false;
    };
    const Case cases[] = {
        {"tunnel closed before the answer", closing, "GET", "/cut", http::HttpError::Kind::Transport, 0},
        {"tunnel closed before the answer to a POST", closing, "POST", "/cut", http::HttpError::Kind::Transport, 0},
        {"server's 200, body cut", relaying, "GET", "/cut", http::HttpError::Kind::BodyRead, 200},
        {"server's 503, body cut", relaying, "GET", "/cut?status=503", http::HttpError::Kind::BodyRead, 503},
        {"server's headers alone", relaying, "HEAD", "/cut?status=404", std::nullopt, 404},
        {"status only: the server's 200, body stalled", relaying, "POST", "/stall", std::nullopt, 200, true},
        {"status only: the server's 404, body cut", relaying, "POST", "/cut?status=404", std::nullopt, 404, true},
        {"status only: tunnel closed before the answer", closing, "POST", "/cut", http::HttpError::Kind::Transport, 0, true},
    };
    for (const auto& c : cases) {
        fakes::ProxyEnvironment environment(c.proxy.url());
        const size_t tunnels_before = c.proxy.tunnels().size();
        http::Request r;
        r.method = c.method;
        r.url = broken.url(c.path);
        r.ca_file = certs.ca_file.string();
        r.status_only = c.status_only;
        try {
            const http::Response response = http::send(r);
            EXPECT_FALSE(c.kind) << c.label << ": answered " << response.status;
            EXPECT_EQ(response.status, c.status) << c.label;
        } catch (const http::HttpError& e) {
            EXPECT_EQ(e.kind(), c.kind) << c.label << ": " << e.what();
            EXPECT_EQ(e.status(), c.status) << c.label << ": " << e.what();
        }
        EXPECT_EQ(c.proxy.tunnels().size(), tunnels_before + 1) << c.label << ": the request went round the proxy";
    }
    std::filesystem::remove_all(dir);
}

// A peer that quotes the request's headers in a refusal (a gateway's "invalid token …", a
// service in debug mode): the refusal's body comes back without the credentials, since callers
// quote refusal bodies in their errors. A 2xx body is data and is kept as it came.
TEST(HttpClient, ARefusalsBodyComesBackWithoutTheRequestsCredentials) {
    fakes::FakeHttpServer peer;
    peer.server().Get(R"(/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string echo;
        for (const auto& [name, value] : req.headers) echo += name + ": " + value + "\n";
        res.status = std::stoi(req.matches[1]);
        res.set_content(echo, "text/plain");
    });
    peer.start();
    const struct {
        const char* header;
        std::string value;
        std::string secret;  // what the refusal must not hold
    } cases[] = {
        {"Authorization", "Bearer tok-Bearer-8c1f2a", "tok-Bearer-8c1f2a"},
        {"authorization", "Basic dXNlcjpwYXNzLTc3", "dXNlcjpwYXNzLTc3"},
        {"Proxy-Authorization", "Basic cHJveHk6cHctOTk=", "cHJveHk6cHctOTk="},
        {"x-amz-security-token", "sess-Token-5e6f7a", "sess-Token-5e6f7a"},
        {"X-Goog-Api-Key", "goog-Key-1b2c3d", "goog-Key-1b2c3d"},
        {"x-api-key", "sk-ant-Key-4d5e6f", "sk-ant-Key-4d5e6f"},
    };
    for (const auto& c : cases) {
        for (int status : {401, 403, 500, 404}) {
            http::Request r;
            r.url = peer.base_url() + "/" + std::to_string(status);
            r.headers = {{c.header, c.value}, {"X-Public", "kept-value"}};
            const auto answer = http::send(r);
            EXPECT_EQ(answer.status, status);
            EXPECT_EQ(answer.body.find(c.secret), std::string::npos) << c.header << " " << status << ": " << answer.body;
            EXPECT_NE(answer.body.find("kept-value"), std::string::npos) << answer.body;
        }
        http::Request r;
        r.url = peer.base_url() + "/200";
        r.headers = {{c.header, c.value}};
        EXPECT_NE(http::send(r).body.find(c.secret), std::string::npos) << c.header;
    }
}
