#include "memory/lock_file.hpp"

#include "common/crypto.hpp"
#include "common/error.hpp"
#include "common/worker_pool.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/pool.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth::memory {

namespace {

// A set of locks is one file that is never removed, and a key locks one byte of it. Creating and
// removing a file per lock cost a journaled write of the folder at every take.
constexpr const char* kLocksFileName = "locks";

// The locks belong to the file, not to the name it was opened by: a link to the knowledge base
// finds the same locks, as SQLite finds its own journal beside the file a link resolves to.
std::string locks_path(const KnowledgeBase& kb, std::string_view folder) {
    const auto& resolved = kb.pool()->resolved_file();
    if (resolved.empty()) throw Error("cannot resolve the knowledge base file for its run locks");
    const std::string dir = resolved.string() + std::string(folder);
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create the run lock folder: " + std::string(std::strerror(errno)));
    return dir + "/" + kLocksFileName;
}

// The byte a key locks: 62 bits of its digest (the key may be user-influenced text), so two keys
// held at once share a byte only by a collision of the digest.
off_t lock_offset(const std::string& key) {
    const std::string digest = crypto::sha256(key);
    uint64_t bits = 0;
    for (size_t i = 0; i < 8; ++i) bits = bits << 8 | static_cast<unsigned char>(digest[i]);
    return static_cast<off_t>(bits >> 2);
}

// An open file description's own lock (not a process's), so two takes in one process exclude
// each other, and closing the descriptor releases it.
int lock_byte(int fd, off_t offset, bool wait) {
    struct flock range {};
    range.l_type = F_WRLCK;
    range.l_whence = SEEK_SET;
    range.l_start = offset;
    range.l_len = 1;
    int rc;
    do {
        rc = ::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range);
    } while (rc != 0 && errno == EINTR);
    return rc == 0 ? 0 : errno;
}

}  // namespace

std::optional<LockFile> LockFile::take_at(const KnowledgeBase& kb, std::string_view folder, const std::string& key,
                                          bool wait) {
    const std::string path = locks_path(kb, folder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw Error("cannot open the run lock: " + std::string(std::strerror(errno)));
    LockFile held(fd);
    const off_t offset = lock_offset(key);
    int error = lock_byte(fd, offset, false);
    // The holder may keep it for a whole model call: the wait gives its worker back meanwhile.
    if ((error == EAGAIN || error == EACCES) && wait)
        WorkerPool::wait_aside([&] { error = lock_byte(fd, offset, true); });
    if (error == EAGAIN || error == EACCES) return std::nullopt;
    if (error != 0) throw Error("cannot take the run lock: " + std::string(std::strerror(error)));
    return held;
}

std::optional<LockFile> LockFile::try_take(const KnowledgeBase& kb, std::string_view folder, const std::string& key) {
    return take_at(kb, folder, key, false);
}

LockFile LockFile::take(const KnowledgeBase& kb, std::string_view folder, const std::string& key) {
    return std::move(*take_at(kb, folder, key, true));
}

LockFile::LockFile(LockFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

LockFile& LockFile::operator=(LockFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

LockFile::~LockFile() { release(); }

void LockFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace varnoth::memory
