/*
 * Exports layout snapshots, then selected memory facts of the active workspace, as one JSON object
 * per line, and returns the number of lines. The writer opens the file before the store is read,
 * so a path that cannot be opened fails first.
 */
#include "catalog/outcome_audit.hpp"

#include "common/error.hpp"
#include "common/json_optional.hpp"
#include "memory/knowledge_base.hpp"
#include "memory/proposal_store.hpp"
#include "memory/workspace_docs_store.hpp"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace varnoth::catalog {

namespace {

class LineWriter {
public:
    // Mode "w" empties an existing file at once, so an export that fails later does not leave the
    // earlier content in place.
    explicit LineWriter(const std::string& path) : file_(std::fopen(path.c_str(), "w"), &std::fclose) {
        if (!file_) throw Error(std::strerror(errno));
    }
    void write(const Json& line) {
        // Indent -1 keeps each object on one line, and bytes that are not valid UTF-8 are replaced
        // instead of making dump throw.
        const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
        if (std::fwrite(text.data(), 1, text.size(), file_.get()) != text.size()) throw Error(std::strerror(errno));
        ++count_;
    }
    // Closing flushes buffered text, so a write error may first show up here. Release gives up the
    // handle beforehand, which keeps the destructor from closing it twice; nothing may be written
    // afterwards.
    std::uint64_t close() {
        if (std::fclose(file_.release()) != 0) throw Error(std::strerror(errno));
        return count_;
    }

private:
    std::unique_ptr<FILE, int (*)(FILE*)> file_;
    std::uint64_t count_ = 0;
};

}  // namespace

std::uint64_t export_outcome_audit_jsonl(const KnowledgeBase& kb, const std::string& target_path) {
    LineWriter out(target_path);
    for (const auto& s : memory::list_layout_snapshots(kb, 500)) {
        Json line = Json::object();
        line["kind"] = "layout_snapshot";
        line["snapshotId"] = s.snapshot_id;
        line["specHash"] = s.spec_hash;
        line["proposalId"] = or_null(s.proposal_id);
        line["dashboardId"] = or_null(s.dashboard_id);
        line["createdAt"] = s.created_at;
        out.write(line);
    }
    const std::string workspace_id = kb.get_active_workspace_id();
    for (const auto& f : memory::list_workspace_memory_facts(kb, workspace_id, 500)) {
        // The scope filter runs on the facts already fetched, so fewer lines than facts may be
        // written.
        if (f.scope != "outcome_artifacts" && f.scope != "proposal_rejections") continue;
        Json line = Json::object();
        line["kind"] = "workspace_memory_fact";
        line["scope"] = f.scope;
        line["key"] = f.key;
        // Fact lines use snake_case keys and snapshot lines camelCase, so a reader has to look at
        // "kind" first.
        line["value_text"] = f.value_text;
        line["created_at"] = f.created_at;
        out.write(line);
    }
    return out.close();
}

}  // namespace varnoth::catalog
