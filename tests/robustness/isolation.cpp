#include "isolation.hpp"

#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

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

}  // namespace

ChildIsolation::ChildIsolation(const fs::path& work_folder, const fs::path& build_tree) : build_tree_(build_tree) {
    if (!enter_namespaces()) {
        notes_.push_back("no private network or mount namespace here (" + std::string(std::strerror(errno)) +
                         "): endpoints point at closed loopback ports only; /tmp and the build tree not watched");
        return;
    }
    loopback_up();
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    // The shared folder must survive both mounts below: keep a handle on it first when it lies
    // under /tmp or the build tree.
    if (::mount("tmpfs", "/tmp", "tmpfs", 0, "mode=1777") != 0) {
        notes_.push_back("no fresh /tmp (" + std::string(std::strerror(errno)) + "): /tmp not watched");
        return;
    }
    fresh_tmp_ = true;
    std::error_code ec;
    fs::create_directories(kWalls / "work", ec);
    fs::create_directories(kWalls / "upper", ec);
    fs::create_directories(kWalls / "layer-work", ec);
    const std::string options = "lowerdir=" + build_tree.string() + ",upperdir=" + (kWalls / "upper").string() +
                                ",workdir=" + (kWalls / "layer-work").string();
    if (!bind_mount(work_folder, kWalls / "work") ||
        ::mount("overlay", build_tree.c_str(), "overlay", 0, options.c_str()) != 0) {
        notes_.push_back("no overlay on the build tree (" + std::string(std::strerror(errno)) +
                         "): the build tree not watched");
        return;
    }
    // The work folder lies in the build tree: put the real one back over its overlay copy.
    if (!bind_mount(kWalls / "work", work_folder)) {
        notes_.push_back("the shared folder could not be mounted back over the build tree");
        ::umount2(build_tree.c_str(), MNT_DETACH);
        return;
    }
    build_overlay_ = true;
}

std::vector<std::string> ChildIsolation::strays() const {
    std::vector<std::string> found;
    std::error_code ec;
    if (fresh_tmp_)
        for (const auto& entry : fs::directory_iterator("/tmp", ec))
            if (entry.path() != kWalls) found.push_back("/tmp/" + entry.path().filename().string());
    if (build_overlay_) {
        std::vector<std::string> leaves;
        list_leaves(kWalls / "upper", kWalls / "upper", leaves);
        for (const auto& leaf : leaves) found.push_back((build_tree_ / leaf).string());
    }
    return found;
}

}  // namespace varnoth::robustness
