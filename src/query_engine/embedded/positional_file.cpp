/*
 * Opens a file read-only, notes its size once, and serves reads at explicit offsets until the
 * destructor closes the descriptor.
 */
#include "query_engine/embedded/positional_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace varnoth::embedded {

PositionalFile::PositionalFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st;
    if (fd_ >= 0 && ::fstat(fd_, &st) == 0) size_ = static_cast<uint64_t>(st.st_size);
}

PositionalFile::~PositionalFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool PositionalFile::read_at(uint64_t offset, size_t size, std::string& out) const {
    out.resize(size);
    size_t got = 0;
    while (got < size) {
        // pread may return less than asked, so the loop continues from `got`.
        const ssize_t n = ::pread(fd_, out.data() + got, size - got, static_cast<off_t>(offset + got));
        // `out` keeps its full requested size here, so its length says nothing after a failure.
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
}

}  // namespace varnoth::embedded
