// A file read at offsets (pread), without a stream's position: the checks read a file's pieces in
// whatever order its own structure names them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace varnoth::embedded {

class PositionalFile {
public:
    explicit PositionalFile(const std::filesystem::path& path);
    ~PositionalFile();
    PositionalFile(const PositionalFile&) = delete;
    PositionalFile& operator=(const PositionalFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    // The size when it was opened.
    uint64_t size() const { return size_; }
    // Up to `size` bytes at `offset`; fewer only at the end. False on a read error.
    bool read_at(uint64_t offset, size_t size, std::string& out) const;

private:
    int fd_;
    uint64_t size_ = 0;
};

}  // namespace varnoth::embedded
