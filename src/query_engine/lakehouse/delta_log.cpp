#include "query_engine/lakehouse/delta_log.hpp"

#include "common/error.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace varnoth::lakehouse {

namespace {

namespace fs = std::filesystem;

std::optional<int64_t> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

fs::path commit_file(const fs::path& log_dir, int64_t version) {
    char name[32];
    std::snprintf(name, sizeof name, "%020lld.json", static_cast<long long>(version));
    return log_dir / name;
}

std::string version_list(const std::vector<int64_t>& versions) {
    std::string out = "[";
    for (size_t i = 0; i < versions.size(); ++i) out += (i ? ", " : "") + std::to_string(versions[i]);
    return out + "]";
}

// The commits that can be replayed: the log must start at 0 and have no gaps, and every listed
// version must have its commit file under the canonical name.
std::vector<int64_t> replayable_versions(const fs::path& table_root) {
    const fs::path log_dir = table_root / "_delta_log";
    std::vector<int64_t> versions = list_delta_log_versions(log_dir);
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    if (versions.empty()) throw Error("empty delta log");
    if (versions.front() != 0)
        throw Error("delta log at " + log_dir.string() + " starts at version " + std::to_string(versions.front()) +
                    "; tables whose early commits are only in a checkpoint cannot be replayed");
    for (size_t i = 0; i < versions.size(); ++i) {
        if (versions[i] != static_cast<int64_t>(i)) throw Error("delta log is missing version " + std::to_string(i));
        if (!fs::exists(commit_file(log_dir, versions[i])))
            throw Error("delta version " + std::to_string(versions[i]) + " has no commit file " +
                        commit_file(log_dir, versions[i]).filename().string());
    }
    return versions;
}

std::optional<int64_t> signed_integer(const Json& value) {
    if (value.is_number_integer() && !(value.is_number_unsigned() && value.get<uint64_t>() > INT64_MAX))
        return value.get<int64_t>();
    return std::nullopt;
}

}  // namespace

std::vector<Json> read_json_lines(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("read " + file.string() + ": cannot open");
    std::vector<Json> values;
    std::string line;
    while (std::getline(in, line)) {
        const size_t first = line.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) continue;
        try {
            values.push_back(Json::parse(line));
        } catch (const nlohmann::json::exception& e) {
            throw Error("json in " + file.string() + ": " + e.what());
        }
    }
    return values;
}

std::vector<int64_t> list_delta_log_versions(const fs::path& log_dir) {
    if (!fs::is_directory(log_dir)) throw Error("missing _delta_log at " + log_dir.string());
    std::vector<int64_t> versions;
    std::error_code ec;
    for (fs::directory_iterator it(log_dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= 5 || name.compare(name.size() - 5, 5, ".json") != 0) continue;
        if (const auto version = parse_version(std::string_view(name).substr(0, name.size() - 5)))
            versions.push_back(*version);
    }
    if (ec) throw Error("read_dir " + log_dir.string() + ": " + ec.message());
    std::sort(versions.begin(), versions.end());
    return versions;
}

int64_t latest_delta_version(const fs::path& table_root) {
    const auto versions = list_delta_log_versions(table_root / "_delta_log");
    if (versions.empty()) throw Error("no delta versions under " + (table_root / "_delta_log").string());
    return versions.back();
}

void apply_delta_actions(DeltaReplayState& state, const std::vector<Json>& actions) {
    for (const Json& action : actions) {
        if (!action.is_object()) continue;
        if (auto it = action.find("metaData"); it != action.end() && it->is_object()) {
            if (auto schema = it->find("schemaString"); schema != it->end() && schema->is_string())
                state.schema_string = schema->get<std::string>();
        }
        if (auto it = action.find("add"); it != action.end() && it->is_object()) {
            if (auto path = it->find("path"); path != it->end() && path->is_string()) {
                if (auto dv = it->find("deletionVector"); dv != it->end() && !dv->is_null())
                    throw Error("data file " + path->get<std::string>() +
                                " has a deletion vector, which this reader does not apply");
                state.live_files.insert(path->get<std::string>());
            }
        }
        if (auto it = action.find("remove"); it != action.end() && it->is_object()) {
            if (auto path = it->find("path"); path != it->end() && path->is_string())
                state.live_files.erase(path->get<std::string>());
        }
    }
}

DeltaReplayState replay_delta_to_version(const fs::path& table_root, int64_t version) {
    const std::vector<int64_t> versions = replayable_versions(table_root);
    if (!std::binary_search(versions.begin(), versions.end(), version))
        throw Error("unknown delta version " + std::to_string(version) + "; known=" + version_list(versions));
    DeltaReplayState state;
    for (int64_t v : versions) {
        apply_delta_actions(state, read_json_lines(commit_file(table_root / "_delta_log", v)));
        if (v == version) break;
    }
    return state;
}

std::vector<OpenTableSnapshot> list_delta_snapshots(const fs::path& table_root) {
    std::vector<OpenTableSnapshot> snapshots;
    for (int64_t v : replayable_versions(table_root)) {
        OpenTableSnapshot snapshot{std::to_string(v), std::nullopt, std::nullopt};
        for (const Json& action : read_json_lines(commit_file(table_root / "_delta_log", v))) {
            if (!action.is_object() || !action.contains("commitInfo") || !action["commitInfo"].is_object()) continue;
            const Json& info = action["commitInfo"];
            if (info.contains("timestamp")) snapshot.committed_at_ms = signed_integer(info["timestamp"]);
            if (info.contains("readVersion")) {
                const auto parent = signed_integer(info["readVersion"]);
                snapshot.parent_snapshot_id = parent ? std::optional(std::to_string(*parent)) : std::nullopt;
            }
        }
        snapshots.push_back(std::move(snapshot));
    }
    return snapshots;
}

SnapshotDiffSummary diff_delta_snapshots(const fs::path& table_root, const std::string& from, const std::string& to) {
    const auto from_version = parse_version(from);
    if (!from_version || from.empty() || from[0] == '+') throw Error("from_snapshot_id must be int, got " + from);
    const auto to_version = parse_version(to);
    if (!to_version || to.empty() || to[0] == '+') throw Error("to_snapshot_id must be int, got " + to);
    const DeltaReplayState a = replay_delta_to_version(table_root, *from_version);
    const DeltaReplayState b = replay_delta_to_version(table_root, *to_version);
    SnapshotDiffSummary diff{from, to, {}, {}};
    std::set_difference(b.live_files.begin(), b.live_files.end(), a.live_files.begin(), a.live_files.end(),
                        std::back_inserter(diff.added_files));
    std::set_difference(a.live_files.begin(), a.live_files.end(), b.live_files.begin(), b.live_files.end(),
                        std::back_inserter(diff.removed_files));
    return diff;
}

fs::path resolve_table_path(const fs::path& table_root, const std::string& path) {
    std::string relative = path;
    while (!relative.empty() && relative.front() == '/') relative.erase(0, 1);
    const fs::path candidate(relative);
    for (const auto& part : candidate)
        if (part == "..") throw InvalidInput("data file path " + path + " leaves the table root");
    if (relative.empty()) throw InvalidInput("data file path is empty");
    return table_root / candidate;
}

}  // namespace varnoth::lakehouse
