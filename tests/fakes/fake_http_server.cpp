#include "fakes/fake_http_server.hpp"

#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace varnoth::fakes {

namespace {

void run(const std::string& cmd) {
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("command failed: " + cmd);
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
    const std::string d = dir.string();
    run("cd '" + d + "' && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout ca.key -out ca.pem -days 2 -subj /CN=varnoth-test-ca >/dev/null 2>&1");
    run("cd '" + d + "' && openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
        "-keyout server.key -out server.csr -subj /CN=localhost >/dev/null 2>&1");
    run("cd '" + d + "' && printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile san.ext -out server.pem >/dev/null 2>&1");
    return c;
}

FakeHttpServer::FakeHttpServer() : server_(std::make_unique<httplib::Server>()) {}

FakeHttpServer::FakeHttpServer(const TestCertificates& certs)
    : server_(std::make_unique<httplib::SSLServer>(certs.cert_file.c_str(), certs.key_file.c_str())), tls_(true) {
    if (!server_->is_valid()) throw std::runtime_error("test TLS server could not load its certificate");
}

FakeHttpServer::~FakeHttpServer() { stop(); }

void FakeHttpServer::start() {
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("fake server could not bind 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void FakeHttpServer::stop() {
    if (thread_.joinable()) {
        server_->stop();
        thread_.join();
    }
}

std::string FakeHttpServer::base_url() const {
    return (tls_ ? "https://localhost:" : "http://127.0.0.1:") + std::to_string(port_);
}

}  // namespace varnoth::fakes
