// A loopback HTTP(S) server for tests: register handlers on server(), then start(). It binds
// 127.0.0.1 on a free port and serves on its own thread until destroyed. Every cloud fake
// (object stores, token endpoints, warehouses, identity broker) is built on it.
#pragma once
#include <httplib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace varnoth::fakes {

// A throwaway certificate authority and a server certificate for "localhost" and 127.0.0.1,
// written into `dir` (ca.pem, server.pem, server.key).
struct TestCertificates {
    std::filesystem::path ca_file;
    std::filesystem::path cert_file;
    std::filesystem::path key_file;
};
TestCertificates make_test_certificates(const std::filesystem::path& dir);

class FakeHttpServer {
public:
    // Plain HTTP on loopback.
    FakeHttpServer();
    // HTTPS with the given certificate (clients trust `certs.ca_file`).
    explicit FakeHttpServer(const TestCertificates& certs);
    ~FakeHttpServer();
    FakeHttpServer(const FakeHttpServer&) = delete;
    FakeHttpServer& operator=(const FakeHttpServer&) = delete;

    httplib::Server& server() { return *server_; }
    void start();
    void stop();

    int port() const { return port_; }
    // "http://127.0.0.1:PORT" or "https://localhost:PORT"
    std::string base_url() const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace varnoth::fakes
