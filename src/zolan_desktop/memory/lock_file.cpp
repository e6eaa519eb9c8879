#include "memory/lock_file.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/worker_pool.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pool.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth::memory {

namespace {

// The locks belong to the file, not to the name it was opened by: a link to the knowledge base
// finds the same locks, as SQLite finds its own journal beside the file a link resolves to.
std::string knowledge_base_file(const KnowledgeBase& kb) {
    std::error_code error;
    std::filesystem::path file = std::filesystem::weakly_canonical(kb.pool()->file(), error);
    if (error) throw Error("cannot resolve the knowledge base file for its run locks: " + error.message());
    return file.string();
}

// The key may be user-influenced text; its digest makes a safe file name.
std::string lock_path(const KnowledgeBase& kb, std::string_view folder, const std::string& key) {
    const std::string dir = knowledge_base_file(kb) + std::string(folder);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create the run lock folder: " + std::string(std::strerror(errno)));
    return dir + "/" + crypto::sha256_hex(key).substr(0, 32) + ".lock";
}

int lock_retrying(int fd, int operation) {
    int rc;
    do {
        rc = ::flock(fd, operation);
    } while (rc != 0 && errno == EINTR);
    return rc;
}

// A holder removes the file before it lets go, so a lock taken on a file opened earlier may be
// on one that no one else will find: it counts only while the path still names it.
bool still_named(int fd, const std::string& path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

}  // namespace

std::optional<LockFile> LockFile::take_path(std::string path, bool wait) {
    for (;;) {
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) throw Error("cannot open the run lock: " + std::string(std::strerror(errno)));
        int error = lock_retrying(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
        // The holder may keep it for a whole model call: the wait gives its worker back meanwhile.
        if (error == EWOULDBLOCK && wait)
            WorkerPool::wait_aside([&] { error = lock_retrying(fd, LOCK_EX) == 0 ? 0 : errno; });
        if (error != 0) {
            ::close(fd);
            if (error == EWOULDBLOCK) return std::nullopt;
            throw Error("cannot take the run lock: " + std::string(std::strerror(error)));
        }
        if (still_named(fd, path)) return LockFile(fd, std::move(path));
        ::close(fd);
    }
}

std::optional<LockFile> LockFile::try_take(const KnowledgeBase& kb, std::string_view folder, const std::string& key) {
    return take_path(lock_path(kb, folder, key), false);
}

LockFile LockFile::take(const KnowledgeBase& kb, std::string_view folder, const std::string& key) {
    return std::move(*take_path(lock_path(kb, folder, key), true));
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        path_ = std::move(other.path_);
        other.fd_ = -1;
    }
    return *this;
}

LockFile::~LockFile() {
    if (fd_ >= 0) ::close(fd_);
}

void LockFile::release_and_remove() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

}  // namespace varnoth::memory
