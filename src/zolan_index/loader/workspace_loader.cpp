/*
 * Reads the semantic folder of a workspace into three maps, one per record kind. For each kind,
 * load_kind lists the folder, reads and parses its record files, and load_into then moves the
 * records into the map under the name found in the YAML. Failures leave as IndexError with the
 * path concerned, and the first one abandons the whole load. A file name that differs from the
 * record name is merely logged.
 */
#include "zolan_index/loader/workspace_loader.hpp"

#include "common/log.hpp"
#include "common/unicode_text.hpp"
#include "zolan_index/error.hpp"
#include "zolan_index/model/json_form.hpp"
#include "zolan_index/model/yaml_reader.hpp"

#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

namespace varnoth::zolan_index::loader {

namespace fs = std::filesystem;

namespace {

// Accepts "orders.yaml" and "a.b.yml"; rejects ".orders.yaml", "orders.YAML" and names without a
// dot. Directories are turned away even when named like a record. A broken link passes on its name
// and then fails on opening in read_file.
bool is_record_file(const fs::directory_entry& entry) {
    std::error_code ec;
    if (fs::is_directory(entry.path(), ec)) return false;  // follows links
    const std::string name = entry.path().filename().native();
    if (!name.empty() && text::is_valid_utf8(name) && name.front() == '.') return false;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string ext = name.substr(dot + 1);
    return ext == "yaml" || ext == "yml";
}

// Bounded so a stray large file cannot exhaust memory; read in one go otherwise.
std::string read_file(const fs::path& file) {
    std::error_code ec;
    const auto size = fs::file_size(file, ec);
    // An early refusal that saves reading the file. If the size cannot be obtained the read still
    // goes ahead, since the loop below applies the same limit to the bytes received.
    if (!ec && size > model::kMaxYamlBytes)
        throw IndexError::yaml_parse(file, "file is larger than " + std::to_string(model::kMaxYamlBytes) + " bytes");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw IndexError::io(file, std::error_code(errno, std::generic_category()).message());
    std::string bytes;
    bytes.reserve(model::kMaxYamlBytes / 16);
    char buffer[65536];
    // The last, partial read sets the fail state but still delivers bytes, which gcount reveals. A
    // file of 70000 bytes arrives as 65536 and then 4464; without the second condition the tail
    // would be lost.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > model::kMaxYamlBytes)
            throw IndexError::yaml_parse(file,
                                         "file is larger than " + std::to_string(model::kMaxYamlBytes) + " bytes");
    }
    // Reaching the end also sets the fail state, so bad() is what tells a real read error from a
    // normal finish.
    if (in.bad()) throw IndexError::io(file, "read failed");
    return bytes;
}

template <class Record, class Read>
std::vector<std::pair<fs::path, Record>> load_kind(const fs::path& folder, Read read) {
    std::vector<std::pair<fs::path, Record>> out;
    std::error_code ec;
    const auto status = fs::status(folder, ec);
    // A kind folder that does not exist simply contributes no records.
    if (ec || !fs::exists(status)) return out;
    fs::directory_iterator it(folder, ec);
    if (ec) throw IndexError::io(folder, ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) throw IndexError::io(folder, ec.message());
        if (!is_record_file(*it)) continue;
        const fs::path file = it->path();
        const std::string bytes = read_file(file);
        try {
            out.emplace_back(file, read(bytes));
        } catch (const model::YamlReadError& e) {
            throw IndexError::yaml_parse(file, e.what());
        }
    }
    // A failed increment turns the iterator into the end iterator and so leaves the loop. Without
    // this check a listing cut short would pass for a complete one.
    if (ec) throw IndexError::io(folder, ec.message());
    return out;
}

template <class Record, class Read>
void load_into(std::unordered_map<std::string, Record>& map, const fs::path& folder, std::string_view kind,
               Read read) {
    for (auto& [file, record] : load_kind<Record>(folder, read)) {
        // Names must be unique within one kind; an entity and a metric may share one. The file
        // reported is the later one in directory order, which the file system decides.
        if (map.contains(record.name)) throw IndexError::duplicate(kind, record.name, file);
        if (!file_stem_matches(file, record.name))
            log::warn("zolan_index::loader", "filename does not match " + std::string(kind) +
                                                 " name field; using YAML name as canonical file=" +
                                                 display_path(file) + " " + std::string(kind) + "=" + record.name);
        // Copied, not moved out, so that the stored record keeps its own name beside the map key.
        std::string name = record.name;
        map.emplace(std::move(name), std::move(record));
    }
}

}  // namespace

bool file_stem_matches(const fs::path& file, const std::string& name) {
    std::string stem = file.stem().native();
    // A stem that is not UTF-8 is treated as empty and so matches no record with a name.
    if (!text::is_valid_utf8(stem)) stem.clear();
    return stem == name;
}

Workspace load_workspace(const fs::path& path) {
    const fs::path root = path / "semantic";
    std::error_code ec;
    const auto status = fs::status(root, ec);
    // A missing folder is an empty workspace, whereas something other than a directory in its
    // place is an error.
    if (ec || !fs::exists(status)) return {};
    if (!fs::is_directory(status)) throw IndexError::not_a_directory(root);
    Workspace ws;
    load_into(ws.entities, root / "entities", "entity", model::read_entity_yaml);
    load_into(ws.metrics, root / "metrics", "metric", model::read_metric_yaml);
    load_into(ws.dimensions, root / "dimensions", "dimension", model::read_dimension_yaml);
    return ws;
}

// Records inside a group appear in hash map order, so this text is not suited to comparing
// workspaces.
nlohmann::ordered_json to_json(const Workspace& ws) {
    auto group = [](const auto& map) {
        nlohmann::ordered_json out = nlohmann::ordered_json::object();
        for (const auto& [name, record] : map) out[name] = model::to_json(record);
        return out;
    };
    return {{"entities", group(ws.entities)}, {"metrics", group(ws.metrics)}, {"dimensions", group(ws.dimensions)}};
}

}  // namespace varnoth::zolan_index::loader
