// A fresh private directory for one test, removed with everything in it afterwards.
#pragma once
#include <filesystem>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace varnoth::testing {

class TempDir {
public:
    TempDir() {
        // mkdtemp overwrites the X's in place, so it needs a writable string, and tmpl holds the
        // real name only after the call.
        std::string tmpl = (std::filesystem::temp_directory_path() / "varnoth-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same directory a second time.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace varnoth::testing
