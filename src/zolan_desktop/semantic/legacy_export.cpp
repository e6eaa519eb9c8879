/*
 * Turns the stored semantic layer into one folder of YAML files per schema signature, once per
 * knowledge base. The entry point checks a marker, lists the signatures and gives each its own
 * exporter object, which reads that signature's rows, groups the joins under entity names, writes
 * the entities and then the metrics. One report travels by reference through the exporters and
 * collects counts and warnings. An exception inside one signature becomes a warning and the loop
 * goes on, and the marker is stored after the loop.
 */
#include "semantic/legacy_export.hpp"

#include "common/error.hpp"
#include "common/log.hpp"
#include "common/time.hpp"
#include "common/unicode_text.hpp"
#include "memory/database_error.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/semantic_layer_store.hpp"
#include "zolan_index/model/yaml_writer.hpp"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

namespace varnoth::semantic {

namespace fs = std::filesystem;
namespace model = zolan_index::model;

Json LegacyExportReport::to_json() const {
    Json out = Json::object();
    out["schema_signatures"] = schema_signatures;
    out["entities_written"] = entities_written;
    out["metrics_written"] = metrics_written;
    out["orphan_joins"] = orphan_joins;
    out["warnings"] = warnings;
    out["skipped_already_done"] = skipped_already_done;
    return out;
}

// Works byte by byte but replaces per character: the lead byte of a UTF-8 sequence becomes "_" and
// its continuation bytes are dropped, so "Größe" gives "Gr__e". Distinct names can therefore share
// a result, "a b" and "a/b" both giving "a_b", which is why file names still go through a claim
// before writing.
std::string sanitize_path_segment(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation byte of a character already replaced
        const bool kept = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                          c == '-' || c == '.';
        out.push_back(kept ? static_cast<char>(c) : '_');
    }
    // These three would not name a new entry inside the parent folder: an empty segment and "."
    // mean the folder itself, ".." the one above.
    if (out.empty() || out == "." || out == "..") return "_unnamed_";
    return out;
}

namespace {

// Must run straight after the failing system call, because a later call may overwrite errno.
[[noreturn]] void throw_io(const std::string& what) { throw Error(what + ": " + std::strerror(errno)); }

// A single write may take fewer bytes than asked, so the view shrinks by what was accepted until
// nothing is left. A call interrupted by a signal before writing anything is repeated; another
// error throws. Empty text makes no call.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            throw_io("write failed");
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

// The target keeps its old content until the rename, so a failure at an earlier step leaves it as
// it was. A temporary file from a failed run may remain; the next write to the same target
// truncates and reuses it.
void write_atomic(const fs::path& target, std::string_view text) {
    fs::path tmp = target;
    // Replaces only the last extension: "orders.v1.yaml" gives "orders.v1.yaml.tmp". Staying in
    // the target's folder keeps the rename on one file system, where it can replace the target in
    // one step.
    tmp.replace_extension("yaml.tmp");
    // O_NOFOLLOW: a planted link at the temporary name must not redirect the write.
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) throw Error("create tmp " + tmp.string());
    try {
        write_all(fd, text);
        // The data has to be synced before the rename; otherwise a crash could leave the final
        // name pointing at a file whose content never reached the disk.
        if (::fsync(fd) != 0) throw_io("fsync failed");
    } catch (...) {
        ::close(fd);
        // The descriptor is closed by now, and the first error goes on to the caller unchanged.
        throw;
    }
    // Outside the try block, so a failing close is not followed by a second close of the same
    // descriptor.
    if (::close(fd) != 0) throw_io("close failed");
    if (::rename(tmp.c_str(), target.c_str()) != 0) throw Error("rename " + tmp.string() + " -> " + target.string());
}

namespace {

constexpr const char* kLogTarget = "zolan_desktop::semantic::legacy_export";

// A folder of the export, created when missing; an existing link is refused so that nothing is
// written outside the output folder.
void make_inner_dir(const fs::path& dir) {
    std::error_code ec;
    // symlink_status looks at the link itself. A check that follows links would accept a link to a
    // folder elsewhere.
    if (fs::is_symlink(fs::symlink_status(dir, ec)))
        throw Error(dir.string() + " is a symbolic link; the export does not follow links");
    fs::create_directories(dir, ec);
    // An existing folder is no error for create_directories, so a rerun over earlier output
    // passes. The type is looked up again without following links, so a file or link at this path
    // is refused.
    if (ec || !fs::is_directory(fs::symlink_status(dir))) throw Error("failed to create " + dir.string());
}

// Text that matches none of the three, including an empty one, counts as many_to_one.
model::Cardinality cardinality_of(const std::string& text) {
    if (text == "one_to_one") return model::Cardinality::one_to_one;
    if (text == "one_to_many") return model::Cardinality::one_to_many;
    if (text == "many_to_many") return model::Cardinality::many_to_many;
    return model::Cardinality::many_to_one;
}


// File names already written in one folder of one signature. A second item whose name maps to a
// taken file gets "_2", "_3", ... and a warning, never an overwrite.
class FileNames {
public:
    // insert reports whether the name was new, so testing and reserving are one step. With
    // "orders" and "orders_2" taken, a further "orders" tries both and gets "orders_3". The suffix
    // is added to the wanted name, not to the last attempt.
    std::string claim(const std::string& wanted) {
        std::string name = wanted;
        for (int n = 2; !taken_.insert(name).second; ++n) name = wanted + "_" + std::to_string(n);
        return name;
    }

private:
    std::set<std::string> taken_;
};

// Exports one signature. The lookup maps, join groups and claimed file names belong to that
// signature, so a fresh object is needed for each. The signature and report are held by reference
// and must outlive it.
class SignatureExport {
public:
    SignatureExport(const std::string& signature, LegacyExportReport& report) : sig_(signature), report_(report) {}

    void run(const KnowledgeBase& kb, const fs::path& output_dir) {
        const memory::SemanticLayerBundle bundle = memory::list_semantic_layer(kb, sig_);
        // A signature without entities, metrics and joins leaves no folder behind.
        if (bundle.entities.empty() && bundle.metrics.empty() && bundle.joins.empty()) return;
        const fs::path dir = output_dir / sanitize_path_segment(sig_);
        make_inner_dir(dir);
        make_inner_dir(dir / "entities");
        make_inner_dir(dir / "metrics");

        // Both maps must be complete before the joins are grouped, since a join may refer to an
        // entity that comes later in the list.
        for (const auto& e : bundle.entities) {
            name_by_binding_[e.table_binding] = e.name;
            name_by_id_[e.entity_id] = e.name;
        }
        group_joins(bundle.joins);
        write_entities(bundle.entities, dir / "entities");
        // Has to follow the entities: writing an entity takes its group away, so what is left here
        // belongs to no written entity.
        drop_leftover_groups();
        write_metrics(bundle, dir / "metrics");
    }

private:
    void warn(const std::string& text) { report_.warnings.push_back("schema_signature=" + sig_ + text); }

    // Resolves the table names of a join to entity names and files the join under the left entity.
    // An unbound left table makes it an orphan, as there is no document to carry it.
    void group_joins(const std::vector<memory::SemanticJoinRow>& joins) {
        for (const auto& j : joins) {
            auto left = name_by_binding_.find(j.left_table);
            if (left == name_by_binding_.end()) {
                ++report_.orphan_joins;
                warn(": join " + j.left_table + "." + j.left_key + " → " + j.right_table + "." + j.right_key +
                     " has no matching entity (left_table not bound)");
                continue;
            }
            auto right = name_by_binding_.find(j.right_table);
            model::Join carried;
            // An unbound right table is tolerated: the join then points at the raw table name
            // instead of an entity name.
            carried.to = right != name_by_binding_.end() ? right->second : j.right_table;
            carried.on = {j.left_key, j.right_key};
            carried.cardinality = cardinality_of(j.cardinality);
            groups_[left->second].push_back(std::move(carried));
        }
    }

    void write_entities(const std::vector<memory::SemanticEntityRow>& entities, const fs::path& dir) {
        for (const auto& e : entities) {
            // A skipped entity leaves its group in place, so joins that resolved to it are counted
            // later as orphans.
            if (text::trim(e.table_binding).empty()) {
                warn(": entity '" + e.name + "' has empty table_binding; skipping");
                continue;
            }
            model::Entity doc;
            doc.name = e.name;
            doc.description = text::non_blank(e.description).value_or("");
            doc.canonical_table = e.table_binding;
            doc.primary_key = "id";
            if (auto g = groups_.find(e.name); g != groups_.end()) {
                // Groups are keyed by name, so when two entities share a name the first one
                // written takes all the joins and the second gets none.
                doc.joins = std::move(g->second);
                groups_.erase(g);
            }
            warn(": entity '" + e.name + "' has no primary_key in legacy data — defaulted to 'id'; please review");
            write_document(dir, entity_files_, "entity", doc);
            ++report_.entities_written;
        }
    }

    // Counts single joins, not groups: one leftover group of three joins adds 3 to orphan_joins
    // but gives one warning.
    void drop_leftover_groups() {
        for (const auto& [name, joins] : groups_) {
            report_.orphan_joins += joins.size();
            warn(": " + std::to_string(joins.size()) + " join(s) for entity '" + name +
                 "' dropped because the entity row was missing or empty");
        }
    }

    void write_metrics(const memory::SemanticLayerBundle& bundle, const fs::path& dir) {
        for (const auto& m : bundle.metrics) {
            model::Metric doc;
            doc.name = m.name;
            doc.description = text::non_blank(m.description).value_or("");
            doc.formula = m.expression_sql;
            // An id that is absent or matches no entity leaves related_entity unset. The source
            // then stays empty and the metric is still written, with a warning.
            if (m.entity_id)
                if (auto it = name_by_id_.find(*m.entity_id); it != name_by_id_.end()) doc.related_entity = it->second;
            // The source table is found through the entity's name, and the first entity row with
            // that name supplies it.
            if (doc.related_entity)
                for (const auto& e : bundle.entities)
                    if (e.name == *doc.related_entity) {
                        doc.source = e.table_binding;
                        break;
                    }
            doc.grain = m.grain.value_or("row");
            if (doc.source.empty())
                warn(": metric '" + m.name + "' has no resolvable source table; please fill in `source:` after review");
            write_document(dir, metric_files_, "metric", doc);
            ++report_.metrics_written;
        }
    }

    // Encoding comes first, so a document that cannot be encoded neither claims a file name nor
    // touches the disk. The error is replaced by one that names the kind and the document.
    template <class Document>
    void write_document(const fs::path& dir, FileNames& names, const std::string& kind, const Document& doc) {
        std::string text;
        try {
            text = model::to_yaml(doc);
        } catch (const Error&) {
            throw Error("yaml encode " + kind + " " + doc.name);
        }
        const std::string wanted = sanitize_path_segment(doc.name);
        const std::string name = names.claim(wanted);
        if (name != wanted)
            warn(": " + kind + " '" + doc.name + "' maps to " + wanted + ".yaml, already written for another " + kind +
                 "; written as " + name + ".yaml instead");
        write_atomic(dir / (name + ".yaml"), text);
    }

    // Entities and metrics claim names separately because they go to separate folders; an entity
    // and a metric may both be "orders.yaml".
    const std::string& sig_;
    LegacyExportReport& report_;
    std::unordered_map<std::string, std::string> name_by_binding_;  // later entity wins
    std::unordered_map<std::string, std::string> name_by_id_;
    std::map<std::string, std::vector<model::Join>> groups_;
    FileNames entity_files_;
    FileNames metric_files_;
};

// RFC 3339 in UTC with "+00:00", and milliseconds only when there are some.
std::string marker_time() {
    const std::int64_t ms = time::now_unix_ms();
    std::string text = time::format_rfc3339(ms / 1000);
    text.pop_back();  // the trailing "Z"
    // The remainder is padded to three digits: 5 ms gives ".005", and a full second adds nothing.
    if (ms % 1000 != 0) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%03d", static_cast<int>(ms % 1000));
        text += frac;
    }
    return text + "+00:00";
}

void mark_export_done(const KnowledgeBase& kb) {
    Json value = Json::object();
    value["version"] = 1;
    value["exported_at"] = marker_time();
    memory::with_database_errors([&] { kb.meta_set(kLegacyExportMarker, value.dump()); });
}

}  // namespace

// Errors in reading the marker, creating the output folder or listing the signatures reach the
// caller before a marker is stored, so a later call starts again.
LegacyExportReport export_legacy_semantic_to_yaml(const KnowledgeBase& kb, const fs::path& output_dir) {
    LegacyExportReport report;
    // Only the marker's presence counts; the version and time stored in it are not read here.
    if (memory::with_database_errors([&] { return kb.meta_get(kLegacyExportMarker); })) {
        report.skipped_already_done = true;
        return report;
    }
    std::error_code ec;
    fs::create_directories(output_dir, ec);
    // This check follows links, so the output folder itself may be a link to a folder, unlike the
    // folders made inside it.
    if (ec || !fs::is_directory(output_dir)) throw Error("failed to create " + output_dir.string());

    const std::vector<std::string> signatures = memory::list_semantic_signatures_with_items(kb);
    // With nothing to export the marker is stored all the same, and later calls return at the
    // check above.
    if (signatures.empty()) {
        mark_export_done(kb);
        return report;
    }
    for (const std::string& signature : signatures) {
        try {
            SignatureExport(signature, report).run(kb, output_dir);
        } catch (const std::exception& e) {
            // Files, counts and warnings from before the failure stay, and the signature is still
            // listed in the report.
            report.warnings.push_back("schema_signature=" + signature + " export failed: " + e.what());
        }
        report.schema_signatures.push_back(signature);
    }
    mark_export_done(kb);
    log::info(kLogTarget, "legacy semantic-layer export complete signatures=" +
                              std::to_string(report.schema_signatures.size()) +
                              " entities=" + std::to_string(report.entities_written) +
                              " metrics=" + std::to_string(report.metrics_written) +
                              " orphans=" + std::to_string(report.orphan_joins) +
                              " warnings=" + std::to_string(report.warnings.size()));
    return report;
}

}  // namespace varnoth::semantic
