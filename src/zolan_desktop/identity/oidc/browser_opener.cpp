/*
 * Starts the opener as a child process with this process's environment, blocks until it ends, and
 * turns a failed start, a failed wait, a non-zero exit or a death by signal into an Error.
 */
#include "identity/oidc/browser_opener.hpp"

#include "common/error.hpp"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace varnoth::oidc {

void open_in_browser(const std::string& url) {
    std::string program = "xdg-open";
    std::string argument = url;
    // argv needs writable char pointers, hence the local string copies.
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // posix_spawnp returns the error number, so rc is what gets described, not errno.
    int rc = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (rc != 0) {
        // Thrown and caught on the spot so that there is a current exception to nest as the cause.
        try {
            throw Error(std::strerror(rc));
        } catch (...) {
            std::throw_with_nested(Error("failed to spawn browser opener for " + url));
        }
    }
    int status = 0;
    // A signal can interrupt the wait; retrying on EINTR still collects the child.
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) throw Error(std::string("browser opener could not be awaited: ") + std::strerror(errno));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::string how = WIFEXITED(status) ? "exit status: " + std::to_string(WEXITSTATUS(status))
                                        : "signal: " + std::to_string(WTERMSIG(status));
    throw Error("browser opener exited with " + how);
}

}  // namespace varnoth::oidc
