#include "isolation.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace varnoth::robustness {
namespace {

namespace fs = std::filesystem;

// Private to the child's mount namespace; holds the overlay's layers and the shared folder's handle.
const fs::path kWalls = "/tmp/.robustness-walls";

bool write_file(const char* path, const std::string& text) {
    std::ofstream out(path);
    out << text;
    return static_cast<bool>(out.flush());
}

// Root may unshare directly; anyone else goes through a user namespace of their own.
bool enter_namespaces() {
    if (::unshare(CLONE_NEWNS | CLONE_NEWNET) == 0) return true;
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS | CLONE_NEWNET) != 0) return false;
    write_file("/proc/self/setgroups", "deny");
    return write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
           write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
}

// The new network namespace starts with loopback down; local servers need it up.
void loopback_up() {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    if (::ioctl(fd, SIOCGIFFLAGS, &request) == 0) {
        request.ifr_flags |= IFF_UP;
        ::ioctl(fd, SIOCSIFFLAGS, &request);
    }
    ::close(fd);
}

bool bind_mount(const fs::path& from, const fs::path& to) {
    return ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0;
}

void list_leaves(const fs::path& root, const fs::path& dir, std::vector<std::string>& out) {
    std::error_code ec;
    bool empty = true;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        empty = false;
        if (entry.is_directory(ec) && !entry.is_symlink(ec))
            list_leaves(root, entry.path(), out);
        else
            out.push_back(fs::relative(entry.path(), root, ec).string());
    }
    if (empty && dir != root) out.push_back(fs::relative(dir, root, ec).string() + "/");
}

bool lies_under(const fs::path& path, const fs::path& dir) {
    const fs::path relative = path.lexically_relative(dir);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path real = fs::canonical(path, ec);
    return ec ? fs::absolute(path).lexically_normal() : real;
}

// The folders under /tmp the child needs, the outermost of nested ones only.
std::vector<fs::path> carried_into_tmp(const WalledFolders& folders) {
    std::vector<fs::path> under_tmp;
    for (const auto& folder : {folders.work_folder, folders.build_tree, folders.source_tree})
        if (!folder.empty() && lies_under(resolved(folder), "/tmp")) under_tmp.push_back(resolved(folder));
    std::sort(under_tmp.begin(), under_tmp.end());
    std::vector<fs::path> outermost;
    for (const auto& folder : under_tmp)
        if (outermost.empty() || (folder != outermost.back() && !lies_under(folder, outermost.back())))
            outermost.push_back(folder);
    return outermost;
}

std::string failure(const std::string& what) { return what + " (" + std::strerror(errno) + ")"; }

}  // namespace

ChildIsolation::ChildIsolation(const WalledFolders& folders) : build_tree_(folders.build_tree) {
    if (!enter_namespaces()) {
        notes_.push_back(failure("no private network or mount namespace here") +
                         ": endpoints point at closed loopback ports only; /tmp and the build tree not watched");
        return;
    }
    loopback_up();
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (!fresh_tmp(carried_into_tmp(folders))) return;
    std::error_code ec;
    for (const char* dir : {"lower", "work", "upper", "layer-work"}) fs::create_directories(kWalls / dir, ec);
    // The layers are named by folders of our own, so that no character of the build tree's path
    // (a comma, a colon) can change the overlay's options. The shared folder must survive the
    // overlay: keep a handle on it first.
    const std::string options = "lowerdir=" + (kWalls / "lower").string() + ",upperdir=" +
                                (kWalls / "upper").string() + ",workdir=" + (kWalls / "layer-work").string();
    if (!bind_mount(folders.build_tree, kWalls / "lower") || !bind_mount(folders.work_folder, kWalls / "work") ||
        ::mount("overlay", folders.build_tree.c_str(), "overlay", 0, options.c_str()) != 0) {
        notes_.push_back(failure("no overlay on the build tree") + ": the build tree not watched");
        return;
    }
    // The work folder lies in the build tree: put the real one back over its overlay copy.
    if (!bind_mount(kWalls / "work", folders.work_folder)) {
        notes_.push_back("the shared folder could not be mounted back over the build tree");
        ::umount2(folders.build_tree.c_str(), MNT_DETACH);
        return;
    }
    build_overlay_ = true;
}

// A fresh tmpfs over /tmp, with each carried folder bound back at its own path; on failure the
// machine's /tmp stays as it was.
bool ChildIsolation::fresh_tmp(const std::vector<fs::path>& carried) {
    std::vector<int> handles;
    for (const auto& folder : carried) {
        int fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
            notes_.push_back(failure("cannot hold " + folder.string()) + ": /tmp not watched");
            for (int open : handles) ::close(open);
            return false;
        }
        handles.push_back(fd);
    }
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        notes_.push_back(failure("no fresh /tmp") + ": /tmp not watched");
        for (int fd : handles) ::close(fd);
        return false;
    }
    bool carried_all = true;
    for (size_t i = 0; i < carried.size() && carried_all; ++i) {
        std::error_code ec;
        fs::create_directories(carried[i], ec);
        carried_all = bind_mount("/proc/self/fd/" + std::to_string(handles[i]), carried[i]);
        if (!carried_all) notes_.push_back(failure("cannot carry " + carried[i].string() + " into a fresh /tmp") +
                                           ": /tmp and the build tree not watched");
        carried_.insert(carried[i]);
        for (fs::path up = carried[i].parent_path(); lies_under(up, "/tmp"); up = up.parent_path())
            scaffolding_.insert(up);
    }
    for (int fd : handles) ::close(fd);
    if (!carried_all) {
        ::umount2("/tmp", MNT_DETACH);
        return false;
    }
    fresh_tmp_ = true;
    return true;
}

void ChildIsolation::list_tmp(const fs::path& dir, std::vector<std::string>& found) const {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        const fs::path& path = entry.path();
        if (path == kWalls || carried_.count(path)) continue;
        if (scaffolding_.count(path))
            list_tmp(path, found);
        else
            found.push_back(path.string());
    }
}

std::vector<std::string> ChildIsolation::strays() const {
    std::vector<std::string> found;
    if (fresh_tmp_) list_tmp("/tmp", found);
    if (build_overlay_) {
        std::vector<std::string> leaves;
        list_leaves(kWalls / "upper", kWalls / "upper", leaves);
        for (const auto& leaf : leaves) found.push_back((build_tree_ / leaf).string());
    }
    return found;
}

}  // namespace varnoth::robustness
