// Walls around one child process of the robustness checks, where the machine allows them: a
// network of its own (only loopback, so nothing can leave the machine), a fresh /tmp, and the
// build tree behind an overlay whose upper layer shows whatever the child wrote there. Folders the
// child needs that lie under /tmp (the checkout, the build tree, the test's folder) are carried
// into the fresh /tmp at their own paths.
#pragma once
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace varnoth::robustness {

struct WalledFolders {
    std::filesystem::path work_folder;  // the test's own folder, shared with the parent and the other children
    std::filesystem::path build_tree;   // watched for stray files
    std::filesystem::path source_tree;  // read by the child (the embedded engine's library lives there)
};

class ChildIsolation {
public:
    explicit ChildIsolation(const WalledFolders& folders);

    // Checks that could not be made here, one line each.
    const std::vector<std::string>& notes() const { return notes_; }
    // What appeared in /tmp or the build tree since the walls went up.
    std::vector<std::string> strays() const;

private:
    bool fresh_tmp(const std::vector<std::filesystem::path>& carried);
    void list_tmp(const std::filesystem::path& dir, std::vector<std::string>& found) const;

    std::filesystem::path build_tree_;
    bool fresh_tmp_ = false;
    bool build_overlay_ = false;
    std::set<std::filesystem::path> carried_;      // mount points in the fresh /tmp
    std::set<std::filesystem::path> scaffolding_;  // folders made in it to hold them
    std::vector<std::string> notes_;
};

}  // namespace varnoth::robustness
