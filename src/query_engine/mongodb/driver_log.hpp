// libmongoc writes its own messages (a connection string's odd options, a server it cannot reach)
// through one handler for the whole process. They go to our log, each line without the secrets of
// the connection strings the engines live on: the driver may quote a URI or one of its values.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::mongo {

// Installs the handler, then initializes the driver; once.
void init_driver();

// The secrets of a connection string: the whole text, its password and the TLS key file's
// password, each as written and percent-decoded. What a driver line or error may quote of it.
std::vector<std::string> uri_secrets(std::string_view connection_uri);

// While one lives, its values are taken out of every driver line.
class SecretsKeptFromLog {
public:
    explicit SecretsKeptFromLog(std::vector<std::string> values);
    ~SecretsKeptFromLog();
    SecretsKeptFromLog(const SecretsKeptFromLog&) = delete;
    SecretsKeptFromLog& operator=(const SecretsKeptFromLog&) = delete;

    const std::vector<std::string>& values() const { return values_; }

private:
    uint64_t id_;
    std::vector<std::string> values_;
};

}  // namespace varnoth::mongo
