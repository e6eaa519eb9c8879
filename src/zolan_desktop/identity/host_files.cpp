#include "identity/host_files.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace varnoth::host {
namespace {

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

}  // namespace

std::optional<std::string> env_var(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v || !text::is_valid_utf8(v)) return std::nullopt;
    return std::string(v);
}

std::optional<std::string> env_raw(const std::string& name) {
    const char* v = std::getenv(name.c_str());
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

bool exists(const std::filesystem::path& path) {
    std::error_code ec;
    const auto st = std::filesystem::status(path, ec);
    return !ec && std::filesystem::exists(st);
}

bool is_file(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

std::string read_to_string(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error(os_error(errno));
    std::string out;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int code = errno;
            ::close(fd);
            throw Error(os_error(code));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    if (!text::is_valid_utf8(out)) throw Error("stream did not contain valid UTF-8");
    return out;
}

Json read_json(const std::filesystem::path& path) {
    const std::string body = read_to_string(path);
    try {
        return parse_json_text(body);
    } catch (const JsonSyntaxError& e) {
        throw Error(e.what());
    }
}

std::vector<std::filesystem::path> list_dir(const std::filesystem::path& path) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    std::filesystem::directory_iterator it(path, ec), end;
    for (; !ec && it != end; it.increment(ec)) out.push_back(it->path());
    if (ec) throw Error(ec.message());
    return out;
}

}  // namespace varnoth::host
