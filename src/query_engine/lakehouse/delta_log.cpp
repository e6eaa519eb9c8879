#include "query_engine/lakehouse/delta_log.hpp"

#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/json_describe.hpp"
#include "common/unicode_text.hpp"
#include "query_engine/lakehouse/delta_checkpoint.hpp"
#include "query_engine/lakehouse/delta_log_listing.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace varnoth::lakehouse {

namespace {

namespace fs = std::filesystem;

std::vector<std::string> log_file_names(const fs::path& log_dir) {
    if (!fs::is_directory(log_dir)) throw Error("missing _delta_log at " + log_dir.string());
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    if (ec) throw Error("read_dir " + log_dir.string() + ": " + ec.message());
    return names;
}

DeltaLogListing list_log(const fs::path& table_root) {
    return classify_delta_log(log_file_names(table_root / "_delta_log"));
}

// A listed version must have its commit under the canonical name: reading another file, or
// skipping the version, would give the state of a different version.
fs::path commit_file(const fs::path& table_root, int64_t version) {
    const fs::path file = table_root / "_delta_log" / commit_file_name(version);
    if (!fs::exists(file))
        throw Error("delta version " + std::to_string(version) + " has no commit file " + file.filename().string());
    return file;
}

std::optional<int64_t> signed_integer(const Json& value) {
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX))
        return value.get<int64_t>();
    return std::nullopt;
}

}  // namespace

namespace {

// One line of newline-delimited JSON to `visit`; nothing for a blank one. A line that does not
// read throws JsonLineError with the reader's message after `context`.
void visit_line(std::string_view line, const VisitAction& visit, const std::string& context = "") {
    line = varnoth::text::trim(line);
    if (line.empty()) return;
    Json value;
    try {
        value = parse_json_text(line);
    } catch (const JsonSyntaxError& e) {
        throw JsonLineError(context + e.what());
    }
    visit(value);
}

}  // namespace

void for_each_json_line(std::string_view text, const VisitAction& visit) {
    for (size_t start = 0; start < text.size();) {
        const size_t end = std::min(text.find('\n', start), text.size());
        visit_line(text.substr(start, end - start), visit);
        start = end + 1;
    }
}

void for_each_json_line_of(const fs::path& file, const VisitAction& visit) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("read " + file.string() + ": cannot open");
    constexpr size_t kPiece = 1 << 20;
    std::string held;  // the line being read, and what follows it in the last piece
    const auto line_read = [&](std::string_view line) {
        // A line break is never inside a multibyte sequence, so each line is checked on its own.
        if (!varnoth::text::is_valid_utf8(line))
            throw Error("read " + file.string() + ": stream did not contain valid UTF-8");
        visit_line(line, visit, "json in " + file.string() + ": ");
    };
    for (bool more = true; more;) {
        const size_t at = held.size();
        held.resize(at + kPiece);
        in.read(held.data() + at, kPiece);
        held.resize(at + static_cast<size_t>(in.gcount()));
        more = static_cast<bool>(in);
        if (!more && in.bad()) throw Error("read " + file.string() + ": cannot read");
        size_t start = 0;
        for (size_t end; (end = held.find('\n', start)) != std::string::npos; start = end + 1)
            line_read(std::string_view(held).substr(start, end - start));
        held.erase(0, start);
    }
    line_read(held);
}

void note_commit_info(OpenTableSnapshot& snapshot, const Json& action) {
    if (!action.is_object() || !action.contains("commitInfo") || !action["commitInfo"].is_object()) return;
    const Json& info = action["commitInfo"];
    if (info.contains("timestamp"))
        if (const auto at = signed_integer(info["timestamp"])) snapshot.committed_at_ms = at;
    if (info.contains("readVersion"))
        if (const auto parent = signed_integer(info["readVersion"])) snapshot.parent_snapshot_id = std::to_string(*parent);
}

std::vector<int64_t> list_delta_log_versions(const fs::path& log_dir) {
    return classify_delta_log(log_file_names(log_dir)).commits;
}

int64_t latest_delta_version(const fs::path& table_root) {
    const auto versions = known_versions(list_log(table_root));
    if (versions.empty()) throw Error("no delta versions under " + (table_root / "_delta_log").string());
    return versions.back();
}

void apply_delta_schema(DeltaReplayState& state, std::string schema_string) {
    state.schema_string = std::move(schema_string);
}

void apply_delta_add(DeltaReplayState& state, std::string path, bool has_deletion_vector) {
    if (has_deletion_vector)
        throw Error("data file " + path + " has a deletion vector, which this reader does not apply");
    if (state.live_files.contains(path)) return;
    if (state.live_files.size() >= state.max_files)
        throw Error("the delta version holds more than " + std::to_string(state.max_files) + " live data files");
    if (path.size() > state.max_path_bytes - state.path_bytes)
        throw Error("the delta version names more than " + std::to_string(state.max_path_bytes) +
                    " bytes of live data file paths");
    state.path_bytes += path.size();
    state.live_files.insert(std::move(path));
}

void apply_delta_remove(DeltaReplayState& state, const std::string& path) {
    if (state.live_files.erase(path)) state.path_bytes -= path.size();
}

void apply_delta_action(DeltaReplayState& state, const Json& action) {
    if (!action.is_object()) return;
    if (auto it = action.find("metaData"); it != action.end() && it->is_object()) {
        if (auto schema = it->find("schemaString"); schema != it->end() && schema->is_string())
            apply_delta_schema(state, schema->get<std::string>());
    }
    if (auto it = action.find("add"); it != action.end() && it->is_object()) {
        if (auto path = it->find("path"); path != it->end() && path->is_string()) {
            const auto dv = it->find("deletionVector");
            apply_delta_add(state, path->get<std::string>(), dv != it->end() && !dv->is_null());
        }
    }
    if (auto it = action.find("remove"); it != action.end() && it->is_object()) {
        if (auto path = it->find("path"); path != it->end() && path->is_string())
            apply_delta_remove(state, path->get<std::string>());
    }
}

PeerFollow delta_log_follow(const fs::path& table_root, const FollowLimits& limits) {
    return PeerFollow("delta log " + (table_root / "_delta_log").string(), limits, "files");
}

namespace {

// Counts a file of the log before it is read: its size is what the read will take.
fs::path followed(PeerFollow& follow, fs::path file) {
    follow.check_deadline();
    std::error_code ec;
    const uintmax_t size = fs::file_size(file, ec);
    if (ec) throw Error("read " + file.string() + ": " + ec.message());
    follow.took(size, 1);
    return file;
}

}  // namespace

DeltaReplayState replay_delta_to_version(const fs::path& table_root, int64_t version, PeerFollow& follow) {
    const DeltaLogListing listing = list_log(table_root);
    if (known_versions(listing).empty()) throw Error("empty delta log");
    const DeltaReplayPlan plan = plan_delta_replay(listing, version, (table_root / "_delta_log").string());
    DeltaReplayState state;
    if (plan.checkpoint) {
        std::vector<fs::path> parts;
        for (const std::string& name : listing.checkpoints.at(*plan.checkpoint))
            parts.push_back(followed(follow, table_root / "_delta_log" / name));
        apply_checkpoint_actions(state, parts);
    }
    for (int64_t v : plan.commits)
        for_each_json_line_of(followed(follow, commit_file(table_root, v)),
                              [&](const Json& action) { apply_delta_action(state, action); });
    return state;
}

DeltaReplayState replay_delta_to_version(const fs::path& table_root, int64_t version, const FollowLimits& limits) {
    PeerFollow follow = delta_log_follow(table_root, limits);
    return replay_delta_to_version(table_root, version, follow);
}

std::vector<OpenTableSnapshot> list_delta_snapshots(const fs::path& table_root, const FollowLimits& limits) {
    std::vector<int64_t> versions = list_log(table_root).commits;
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    PeerFollow follow = delta_log_follow(table_root, limits);
    std::vector<OpenTableSnapshot> snapshots;
    for (int64_t v : versions) {
        OpenTableSnapshot snapshot{std::to_string(v), std::nullopt, std::nullopt};
        for_each_json_line_of(followed(follow, commit_file(table_root, v)),
                              [&](const Json& action) { note_commit_info(snapshot, action); });
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

SnapshotDiffSummary diff_delta_snapshots(const fs::path& table_root, const std::string& from, const std::string& to,
                                         const FollowLimits& limits) {
    const auto from_version = parse_delta_version(from);
    if (!from_version) throw Error("from_snapshot_id must be int, got " + from);
    const auto to_version = parse_delta_version(to);
    if (!to_version) throw Error("to_snapshot_id must be int, got " + to);
    PeerFollow follow = delta_log_follow(table_root, limits);
    const DeltaReplayState a = replay_delta_to_version(table_root, *from_version, follow);
    const DeltaReplayState b = replay_delta_to_version(table_root, *to_version, follow);
    return diff_file_sets(from, to, a.live_files, b.live_files);
}

fs::path resolve_table_path(const fs::path& table_root, const std::string& path) {
    // Log paths are URIs ("a%20b.parquet" is the file "a b.parquet"); decoding comes first, so an
    // encoded ".." is caught like a plain one.
    std::string relative = http::percent_decode(path);
    if (relative.find('\0') != std::string::npos) throw InvalidInput("data file path " + path + " holds a NUL byte");
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    const fs::path candidate(relative);
    for (const auto& part : candidate)
        if (part == "..") throw InvalidInput("data file path " + path + " leaves the table root");
    if (relative.empty()) throw InvalidInput("data file path is empty");
    return table_root / candidate;
}

}  // namespace varnoth::lakehouse
