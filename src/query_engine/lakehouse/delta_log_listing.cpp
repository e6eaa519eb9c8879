/*
 * Turns the bare file names of a Delta log into a plan for rebuilding one version, without opening
 * a file. The name parsers feed classify_delta_log, whose listing plan_delta_replay searches for a
 * starting checkpoint and an unbroken run of commits after it. The gap search works on sorted
 * commit versions without repeats, so the listing is sorted when built and stripped of repeats
 * before planning. Names that do not parse yield none and are passed over, while a version that
 * cannot be rebuilt ends in an Error.
 */
#include "query_engine/lakehouse/delta_log_listing.hpp"

#include "common/error.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <set>

namespace varnoth::lakehouse {
namespace {

// Checkpoint names take unsigned numbers only, so the signs that parse_delta_version accepts for
// commits are turned away first.
std::optional<int64_t> parse_digits(std::string_view text) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return std::nullopt;
    return parse_delta_version(text);
}

std::vector<std::string_view> split_dots(std::string_view name) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        // Empty pieces are kept, so "7..parquet" gives three pieces and a doubled dot cannot pass
        // for a shorter name.
        pieces.push_back(name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return pieces;
        start = dot + 1;
    }
}

// One part of a classic checkpoint, or none for any other name.
struct CheckpointPart {
    int64_t version = 0;
    int64_t part = 1;
    int64_t parts = 1;
};

std::optional<CheckpointPart> checkpoint_part_of(std::string_view name) {
    const auto pieces = split_dots(name);
    if (pieces.size() < 3 || pieces[1] != "checkpoint" || pieces.back() != "parquet") return std::nullopt;
    const auto version = parse_digits(pieces[0]);
    if (!version) return std::nullopt;
    if (pieces.size() == 3) return CheckpointPart{*version, 1, 1};
    if (pieces.size() != 5) return std::nullopt;  // a UUID-named (v2) checkpoint: not read here
    const auto part = parse_digits(pieces[2]);
    const auto parts = parse_digits(pieces[3]);
    if (!part || !parts || *parts < 1 || *part < 1 || *part > *parts) return std::nullopt;
    // "10.checkpoint.2.3.parquet" gives version 10, part 2 of 3; a part 4 of 3 was refused above.
    return CheckpointPart{*version, *part, *parts};
}

// The distinct commit versions, ascending.
std::vector<int64_t> distinct(std::vector<int64_t> versions) {
    // std::unique drops only neighbouring repeats, so the input must already be sorted.
    versions.erase(std::unique(versions.begin(), versions.end()), versions.end());
    return versions;
}

// The first version in (after, up_to] that has no commit, or none when every one is there.
std::optional<int64_t> first_gap(const std::vector<int64_t>& commits, int64_t after, int64_t up_to) {
    // Commits must be ascending and free of repeats, since each step expects exactly the next
    // number. With commits 3, 4, 6 and the range (3, 6], 4 matches, then 5 meets 6 and is
    // returned. An empty range has no gap.
    auto it = std::upper_bound(commits.begin(), commits.end(), after);
    for (int64_t expected = after + 1; expected <= up_to; ++expected, ++it)
        if (it == commits.end() || *it != expected) return expected;
    return std::nullopt;
}

std::vector<int64_t> range(int64_t first, int64_t last) {
    std::vector<int64_t> out;
    for (int64_t v = first; v <= last; ++v) out.push_back(v);
    return out;
}

}  // namespace

std::optional<int64_t> parse_delta_version(std::string_view text) {
    // std::from_chars reads a leading "-" but not a "+", so the plus is taken off here.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty() || text[0] == '+' || text == "-") return std::nullopt;
    int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Stopping before the end means trailing characters, as in "7a"; an out-of-range number sets
    // ec. Both give none.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<int64_t> commit_version_of(std::string_view file_name) {
    constexpr std::string_view kSuffix = ".json";
    if (file_name.size() <= kSuffix.size() || file_name.substr(file_name.size() - kSuffix.size()) != kSuffix)
        return std::nullopt;
    return parse_delta_version(file_name.substr(0, file_name.size() - kSuffix.size()));
}

std::string commit_file_name(int64_t version) {
    char name[48];
    // Zero filling makes names sort in version order for versions from 0 up: 7 becomes
    // 00000000000000000007.json. The longest result is 25 characters and the closing NUL, well
    // inside the buffer.
    std::snprintf(name, sizeof name, "%020lld.json", static_cast<long long>(version));
    return name;
}

bool is_delta_log_file(std::string_view file_name) {
    return file_name.size() <= 128 && (commit_version_of(file_name) || checkpoint_part_of(file_name));
}

DeltaLogListing classify_delta_log(const std::vector<std::string>& file_names) {
    DeltaLogListing listing;
    // version -> (parts expected, part number -> file name)
    std::map<int64_t, std::map<int64_t, std::map<int64_t, std::string>>> parts_by_version;
    for (const std::string& name : file_names) {
        if (const auto version = commit_version_of(name)) {
            // "7.json" and "+7.json" both give 7, which is how repeats come into the list.
            listing.commits.push_back(*version);
        } else if (const auto part = checkpoint_part_of(name)) {
            parts_by_version[part->version][part->parts][part->part] = name;
        }
    }
    std::sort(listing.commits.begin(), listing.commits.end());
    for (const auto& [version, by_count] : parts_by_version) {
        for (const auto& [count, parts] : by_count) {
            // Part numbers lie in 1..count and are unique map keys, so a matching size proves that
            // every part is there. Sets with different part counts are kept apart and never
            // complete each other; the complete set with the fewest parts wins.
            if (static_cast<int64_t>(parts.size()) != count) continue;  // a part is missing
            std::vector<std::string> names;
            for (const auto& [number, name] : parts) names.push_back(name);
            listing.checkpoints[version] = std::move(names);
            break;
        }
    }
    return listing;
}

std::vector<int64_t> known_versions(const DeltaLogListing& listing) {
    std::vector<int64_t> versions = listing.commits;
    for (const auto& [version, parts] : listing.checkpoints) versions.push_back(version);
    std::sort(versions.begin(), versions.end());
    return distinct(std::move(versions));
}

std::string version_list_text(const std::vector<int64_t>& versions) {
    std::string out = "[";
    for (size_t i = 0; i < versions.size(); ++i) out += (i ? ", " : "") + std::to_string(versions[i]);
    return out + "]";
}

DeltaReplayPlan plan_delta_replay(const DeltaLogListing& listing, int64_t version, const std::string& log_name) {
    const std::vector<int64_t> known = known_versions(listing);
    if (!std::binary_search(known.begin(), known.end(), version))
        throw Error("unknown delta version " + std::to_string(version) + "; known=" + version_list_text(known));
    // A repeat left in would look like a gap to first_gap.
    const std::vector<int64_t> commits = distinct(listing.commits);

    // The newest checkpoint from which every later commit up to the version is there.
    for (auto it = listing.checkpoints.upper_bound(version); it != listing.checkpoints.begin();) {
        --it;
        // With a checkpoint at 10 and commits 11 and 12, version 12 starts from 10 and applies 11
        // and 12. A checkpoint at the version itself needs no commits.
        if (!first_gap(commits, it->first, version)) return {it->first, range(it->first + 1, version)};
    }
    // Searching after -1 makes 0 the first commit required. The sign test is needed because a
    // negative version gives an empty range, which would pass as gapless.
    if (version >= 0 && !first_gap(commits, -1, version)) return {std::nullopt, range(0, version)};

    const auto checkpoint = listing.checkpoints.upper_bound(version);
    const bool has_start = checkpoint != listing.checkpoints.begin() || (!commits.empty() && commits.front() <= 0);
    if (!has_start)
        throw Error("delta log at " + log_name + " starts at version " +
                    (commits.empty() ? std::string("?") : std::to_string(commits.front())) +
                    " and has no checkpoint at or before version " + std::to_string(version) +
                    ": its earlier history is gone, so this version cannot be rebuilt");
    const int64_t after = checkpoint != listing.checkpoints.begin() ? std::prev(checkpoint)->first : -1;
    // No gap turns up here only for a negative version, and the message then names that version
    // itself.
    const auto gap = first_gap(commits, after, version);
    throw Error("delta log is missing version " + std::to_string(gap ? *gap : version));
}

}  // namespace varnoth::lakehouse
