// Walls around one child process of the robustness checks, where the machine allows them: a
// network of its own (only loopback, so nothing can leave the machine), a fresh /tmp, and the
// build tree behind an overlay whose upper layer shows whatever the child wrote there.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace varnoth::robustness {

class ChildIsolation {
public:
    // `work_folder` (the test's own folder) stays shared with the parent and the other children.
    ChildIsolation(const std::filesystem::path& work_folder, const std::filesystem::path& build_tree);

    // Checks that could not be made here, one line each.
    const std::vector<std::string>& notes() const { return notes_; }
    // What appeared in /tmp or the build tree since the walls went up.
    std::vector<std::string> strays() const;

private:
    std::filesystem::path build_tree_;
    bool fresh_tmp_ = false;
    bool build_overlay_ = false;
    std::vector<std::string> notes_;
};

}  // namespace varnoth::robustness
