/*
 * Turns the text of an Iceberg metadata file into snapshot records, and reads such files from the
 * local disk. parse_iceberg_snapshot_refs takes the object that parse_metadata_object has checked,
 * reads its members through the optional helpers and returns refs, which
 * parse_iceberg_metadata_json cuts down to plain snapshots. Text that does not parse and members
 * of the wrong type end in an Error with one shared prefix. list_iceberg_snapshots joins the
 * capped file read to the parser.
 */
#include "query_engine/lakehouse/iceberg_metadata.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "query_engine/record_reading.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>

namespace varnoth::lakehouse {
namespace {

constexpr const char* kContext = "parse iceberg metadata json: ";

[[noreturn]] void shape_error(const Json& value, std::string_view expected) {
    // The parentheses make the right-hand side a std::string first; kContext and the literal are
    // both char pointers and could not be added to each other.
    throw Error(kContext + ("invalid type: " + record_reading::describe(value) + ", expected " + std::string(expected)));
}

// A member that is absent or null gives none; an integer outside the signed 64-bit range, a
// fraction or any other type makes the whole file unreadable.
std::optional<int64_t> optional_i64(const Json& snapshot, const char* member) {
    const auto it = snapshot.find(member);
    if (it == snapshot.end() || it->is_null()) return std::nullopt;
    // Non-negative numbers are held as unsigned, so 9223372036854775808 passes is_number_integer
    // and would turn negative in get<int64_t>; the comparison with INT64_MAX refuses it first.
    if (!it->is_number_integer() || (it->is_number_unsigned() && it->get<uint64_t>() > INT64_MAX))
        shape_error(*it, "i64");
    return it->get<int64_t>();
}

std::optional<std::string> optional_string(const Json& snapshot, const char* member) {
    const auto it = snapshot.find(member);
    if (it == snapshot.end() || it->is_null()) return std::nullopt;
    if (!it->is_string()) shape_error(*it, "a string");
    return it->get<std::string>();
}

Json parse_metadata_object(std::string_view text) {
    Json metadata;
    try {
        metadata = parse_json_text(text);
    } catch (const JsonSyntaxError& e) {
        throw Error(kContext + std::string(e.what()));
    }
    // A bare number or an array is valid JSON but has no members to find, so the callers may use
    // find only after this check.
    if (!metadata.is_object()) shape_error(metadata, "struct IcebergMetadataFile");
    return metadata;
}

}  // namespace

std::vector<IcebergSnapshotRef> parse_iceberg_snapshot_refs(std::string_view text) {
    const Json metadata = parse_metadata_object(text);
    std::vector<IcebergSnapshotRef> refs;
    const auto snapshots = metadata.find("snapshots");
    if (snapshots == metadata.end() || snapshots->is_null()) return refs;
    if (!snapshots->is_array()) shape_error(*snapshots, "a sequence");
    // The whole file is read before any snapshot is taken, so a wrong type anywhere fails it.
    struct Members {
        std::optional<int64_t> id, parent, at;
        std::optional<std::string> manifest_list;
    };
    std::vector<Members> read;
    for (const Json& snapshot : *snapshots) {
        if (!snapshot.is_object()) shape_error(snapshot, "struct IcebergSnapshotMeta");
        read.push_back({optional_i64(snapshot, "snapshot-id"), optional_i64(snapshot, "parent-snapshot-id"),
                        optional_i64(snapshot, "timestamp-ms"), optional_string(snapshot, "manifest-list")});
    }
    for (const Members& m : read) {
        // Checked in a second pass: if the first snapshot lacks its id and the second has a text
        // timestamp, the type error is the one reported.
        if (!m.id) throw Error("iceberg snapshot missing snapshot_id");
        refs.push_back({{std::to_string(*m.id), m.at, m.parent ? std::optional(std::to_string(*m.parent)) : std::nullopt},
                        m.manifest_list});
    }
    return refs;
}

std::vector<OpenTableSnapshot> parse_iceberg_metadata_json(std::string_view text) {
    std::vector<OpenTableSnapshot> snapshots;
    for (auto& ref : parse_iceberg_snapshot_refs(text)) snapshots.push_back(std::move(ref.snapshot));
    return snapshots;
}

std::optional<std::string> parse_iceberg_current_snapshot_id(std::string_view text) {
    // Looks at this one member alone, so a malformed snapshots array does not fail the call, and
    // the id is not checked against the listed snapshots.
    const auto id = optional_i64(parse_metadata_object(text), "current-snapshot-id");
    if (!id || *id == -1) return std::nullopt;
    return std::to_string(*id);
}

std::string read_local_capped(const std::filesystem::path& file, uint64_t cap, const std::string& what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("read " + what + ": " + std::strerror(errno));
    std::string bytes;
    char piece[65536];
    // A short last piece sets the fail state but still leaves bytes, hence the gcount test. A file
    // of 70000 bytes gives 65536, then 4464 from a failed read, then 0, which ends the loop.
    while (in.read(piece, sizeof piece) || in.gcount() > 0) {
        bytes.append(piece, static_cast<size_t>(in.gcount()));
        // Tested after each piece, so the buffer exceeds the cap by at most one piece; a file of
        // exactly `cap` bytes is accepted.
        if (bytes.size() > cap) throw Error(what + " is larger than the limit of " + std::to_string(cap) + " bytes");
    }
    return bytes;
}

std::string read_iceberg_metadata_file(const std::filesystem::path& metadata_file) {
    return read_local_capped(metadata_file, kIcebergMetadataCap, "iceberg metadata " + metadata_file.string());
}

std::vector<OpenTableSnapshot> list_iceberg_snapshots(const std::filesystem::path& metadata_file) {
    return parse_iceberg_metadata_json(read_iceberg_metadata_file(metadata_file));
}

}  // namespace varnoth::lakehouse
