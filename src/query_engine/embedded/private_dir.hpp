// A fresh directory only this process can read (mkdtemp, mode 0700) for an engine's temporary
// files: spreadsheet conversions, the embedded engine's spill files. Removed with everything in
// it when the owner is destroyed.
#pragma once
#include <filesystem>
#include <string_view>

namespace varnoth::embedded {

class PrivateDir {
public:
    // Under the system temporary directory, named `prefix` + six random characters. Throws Error
    // when it cannot be created.
    explicit PrivateDir(std::string_view prefix = "varnoth-engine-");
    ~PrivateDir();
    PrivateDir(const PrivateDir&) = delete;
    PrivateDir& operator=(const PrivateDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Creates an empty file named ".tmp" + 6 random characters + `suffix` (mkstemps: exclusive,
    // mode 0600) and returns its path. Throws Error with the system's reason.
    std::filesystem::path make_file(std::string_view suffix) const;

    // Creates `name` in the directory (exclusive, no symbolic link followed, mode 0600) holding
    // `content`; its path. Throws Error with the system's reason.
    std::filesystem::path write_file(std::string_view name, std::string_view content) const;

private:
    std::filesystem::path path_;
};

}  // namespace varnoth::embedded
