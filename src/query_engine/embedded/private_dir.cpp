/*
 * Makes a uniquely named temporary directory, creates files inside it, and deletes the whole tree
 * on destruction. The constructor settles the canonical path that the other methods build on, so
 * files must not be used after the owner is gone.
 */
#include "query_engine/embedded/private_dir.hpp"

#include "common/error.hpp"
#include "common/log.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace varnoth::embedded {

PrivateDir::PrivateDir(std::string_view prefix) {
    std::error_code ec;
    std::filesystem::path base = std::filesystem::temp_directory_path(ec);
    if (ec) base = "/tmp";
    std::string pattern = (base / (std::string(prefix) + "XXXXXX")).string();
    // mkdtemp writes the chosen name over the X's, so it needs a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw Error("Failed to create a private temporary directory: " + std::string(std::strerror(errno)));
    // Canonical, so the engine's allowed-directory check sees the same text as the paths under it.
    path_ = std::filesystem::canonical(buffer.data());
}

PrivateDir::~PrivateDir() {
    // The error_code form reports a failed removal without throwing, which a destructor must not
    // do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    if (ec) log::warn("query_engine", "could not remove " + path_.string() + ": " + ec.message());
}

std::filesystem::path PrivateDir::make_file(std::string_view suffix) const {
    std::string pattern = (path_ / ".tmpXXXXXX").string() + std::string(suffix);
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    // The suffix length tells mkstemps where the X's end.
    int fd = mkstemps(buffer.data(), static_cast<int>(suffix.size()));
    if (fd < 0) throw Error("Failed to create temp file: " + std::string(std::strerror(errno)));
    // The empty file stays behind and holds the name for whoever writes it next.
    close(fd);
    return std::filesystem::path(buffer.data());
}

std::filesystem::path PrivateDir::write_file(std::string_view name, std::string_view content) const {
    const std::filesystem::path file = path_ / name;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) throw Error(std::strerror(errno));
    for (size_t done = 0; done < content.size();) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // close may overwrite errno, so the write's reason is saved first.
            const int saved = errno;
            ::close(fd);
            throw Error(std::strerror(saved));
        }
        done += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0) throw Error(std::strerror(errno));
    return file;
}

}  // namespace varnoth::embedded
