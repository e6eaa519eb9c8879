/*
 * Carries out a dry run's temporary write: the spec is checked, the run lease taken, the policy
 * consulted, a marker file created and a row for it inserted. The artifact id ties these together,
 * being the lease holder, the stem of the marker's file name and the id given to the row. The file
 * comes before the row, so a failed insert has to take the file away again, and the lease is given
 * back after success and failure alike.
 */
#include "pipeline/temp_writes.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "memory/dry_run_policy_store.hpp"
#include "memory/pipeline_spec_store.hpp"
#include "memory/run_lease_store.hpp"
#include "memory/stored_values.hpp"
#include "pipeline/dry_run_report.hpp"
#include "pipeline/lease_key.hpp"
#include "pipeline/spec_normalize.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace varnoth::pipeline {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kObjectStoreRefusal =
    "temp_prefix_uri must be a local file path or file:// URI in desktop builds; use RunTarget (Phase 5) for "
    "object stores";

// The marker's name must be one component directly inside the directory.
void check_pipeline_id(const std::string& pipeline_id) {
    // open() reads the path as a C string, so a NUL would silently cut it short.
    if (pipeline_id.find('/') != std::string::npos || pipeline_id.find('\0') != std::string::npos)
        throw InvalidInput("pipeline id must not contain a path separator or NUL: the marker file must lie "
                           "directly in the temporary directory");
}

fs::path temp_directory(const WorkspaceDryRunPolicy& policy) {
    auto dir = memory::temp_prefix_directory(policy.temp_prefix_uri.value_or(""));
    if (!dir) throw InvalidInput(std::string(kObjectStoreRefusal));
    std::error_code ec;
    // A directory that already exists leaves the error code clear, so later runs can reuse it.
    fs::create_directories(*dir, ec);
    if (ec) throw Error("failed to create temp prefix dir " + dir->string() + ": " + ec.message());
    return *dir;
}

// Creates the marker; never follows a symlink planted at its place nor replaces a file.
void write_marker(const fs::path& path, const std::string& content) {
    auto fail = [&](int err) { throw Error("failed to write marker " + path.string() + ": " + std::strerror(err)); };
    // Mode 0600 limits the file to its owner. A failure here unlinks nothing, because whatever
    // already holds the name was not created by this call.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) fail(errno);
    size_t written = 0;
    while (written < content.size()) {
        // A write may take only part of the buffer, so the loop resumes at the count reached: if
        // 120 of 200 bytes were taken, the next call starts at offset 120 with 80 left. An
        // interrupted call is repeated with the count unchanged.
        const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Saved first, since close and unlink may overwrite errno before the message is built.
            const int err = errno;
            ::close(fd);
            ::unlink(path.c_str());
            fail(err);
        }
        written += static_cast<size_t>(n);
    }
    // Some file systems report a failed write only on close, so an error here also discards the
    // marker.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        fail(err);
    }
}

std::string expiry_text(time::Instant now, int64_t retention_seconds) {
    int64_t secs;
    // Retention counts as at least one second, so the expiry lies after the given instant: 1000
    // with a retention of 0 gives 1001. The checked addition catches a sum beyond 64 bits.
    if (__builtin_add_overflow(now.secs, std::max<int64_t>(retention_seconds, 1), &secs))
        throw InvalidInput("dry-run artifact expiry is beyond the supported date range");
    // A sum that fits the integer can still be a date the formatter rejects; both cases end in the
    // same message.
    try {
        return time::format_rfc3339_offset({secs, now.nanos});
    } catch (const InvalidInput&) {
        throw InvalidInput("dry-run artifact expiry is beyond the supported date range");
    }
}

std::vector<memory::DryRunTempArtifactRow> write_artifact(const KnowledgeBase& kb, const std::string& artifact_id,
                                                          const std::string& pipeline_id, const InstantClock& clock) {
    const WorkspaceDryRunPolicy policy = workspace_policy(memory::get_dry_run_workspace_policy(kb));
    if (auto refusal = check_temp_writes_allowed(true, policy)) throw InvalidInput(*refusal);
    const fs::path marker = temp_directory(policy) / (artifact_id + std::string(memory::kTempMarkerSuffix));
    Json content = Json::object();
    content["artifact_id"] = artifact_id;
    content["pipeline_id"] = pipeline_id;
    content["kind"] = "varnoth_dry_run_temp";
    content["created_at"] = time::format_rfc3339_offset(clock());
    const std::string text = content.dump(-1, ' ', false, Json::error_handler_t::replace);
    // Checked before the file is created, so an oversized payload leaves nothing to remove.
    memory::enforce_metadata_payload_size("dry_run_temp.marker", text);
    write_marker(marker, text);
    try {
        // Inside the try because the marker already exists: an expiry out of range must remove it
        // just as a failed insert does.
        const std::string expires_at = expiry_text(clock(), policy.retention_ttl_seconds);
        return {memory::insert_temp_artifact(kb, artifact_id, pipeline_id, text::lossy_utf8(marker.string()),
                                             expires_at)};
    } catch (...) {
        // Nothing would ever remove a marker without its row.
        std::error_code ec;
        fs::remove(marker, ec);
        throw;
    }
}

}  // namespace

std::vector<memory::DryRunTempArtifactRow> execute_dry_run_temp_writes(const KnowledgeBase& kb,
                                                                       const std::string& pipeline_id,
                                                                       const std::optional<std::string>& spec_json,
                                                                       const InstantClock& clock) {
    auto row = memory::get_pipeline_spec(kb, pipeline_id);
    if (!row) throw InvalidInput("pipeline not found");
    const Json spec = normalize_pipeline_spec(spec_json ? *spec_json : row->spec_json).spec;
    if (!spec_requests_temp_writes(spec)) throw InvalidInput("spec dry_run.allow_writes is not true");
    check_pipeline_id(pipeline_id);
    const std::string lease_key = pipeline_run_lease_key(spec);
    const time::Instant now = clock();
    // The instant is passed in milliseconds: 12 s and 345,678,901 ns give 12345.
    const std::string artifact_id =
        memory::free_temp_artifact_id(kb, pipeline_id, now.secs * 1000 + now.nanos / 1'000'000);
    // Stays outside the try below: when the lease cannot be taken, this run holds nothing to
    // release.
    memory::acquire_pipeline_run_lease(kb, lease_key, artifact_id, pipeline_id);
    // Logs a failed release instead of throwing, so that it neither replaces the error being
    // rethrown nor turns a finished write into a failure.
    auto release = [&] {
        try {
            memory::release_pipeline_run_lease(kb, lease_key, artifact_id);
        } catch (const std::exception& e) {
            log::warn("zolan_desktop::dry_run", "could not release lease " + lease_key + ": " + e.what());
        }
    };
    try {
        auto rows = write_artifact(kb, artifact_id, pipeline_id, clock);
        release();
        return rows;
    } catch (...) {
        release();
        throw;
    }
}

}  // namespace varnoth::pipeline
