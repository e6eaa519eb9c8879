// Preparing the environment user code runs in: a virtual environment at a chosen path, and
// packages installed into an interpreter with pip.
#pragma once
#include "memory/row_record.hpp"

#include <optional>
#include <string>
#include <vector>

namespace varnoth::analytics {

struct CreateVenvRequest {
    std::string venv_path;
    std::optional<std::string> base_python;

    static const memory::RecordSchema<CreateVenvRequest>& schema();
    static CreateVenvRequest from_json(const Json& value) { return memory::record_from_json<CreateVenvRequest>(value); }
};

struct InstallPackagesRequest {
    std::vector<std::string> packages;
    std::optional<std::string> python_executable;

    // Read by hand: the record reader has no list-of-text fields.
    static InstallPackagesRequest from_json(const Json& value);
};

// {"ok", "message", "python_executable"}: "-m venv <path>" with the first candidate that succeeds.
// Throws InvalidInput "venv_path is required" for a blank path.
Json create_python_venv(const CreateVenvRequest& request);

// {"ok", "command", "stdout", "stderr", "message"}. Each package must be a requirement name with
// an optional version; option-like texts, paths and URLs are refused before anything runs.
Json install_python_packages(const InstallPackagesRequest& request);

// A requested interpreter is used only once its --version says it is Python 3; a bare candidate
// name of our own list is used as found. Throws Error when it cannot be started at all.
bool answers_python3(const std::string& interpreter);

}  // namespace varnoth::analytics
