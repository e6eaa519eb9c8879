// Saved notebooks (byoc_notebooks): create, overwrite, list, read and delete.
#pragma once
#include "memory/rows/dashboard_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace memory {

struct NotebookDraft {
    std::optional<std::int64_t> id;  // absent: a new notebook
    std::string name;
    std::optional<std::string> description;
    std::string cells_json;
    std::optional<std::string> workspace_id;
};

// Inserts a new notebook, or overwrites every field of the given one (absent optional fields
// become NULL); the notebook's id. The cells text is size-checked first. An id that names no
// notebook fails with "Notebook {id} not found" and stores nothing.
std::int64_t save_byoc_notebook(const KnowledgeBase& kb, const NotebookDraft& draft);
// Most recently updated first.
std::vector<ByocNotebookRow> list_byoc_notebooks(const KnowledgeBase& kb);
std::optional<ByocNotebookRow> get_byoc_notebook(const KnowledgeBase& kb, std::int64_t id);
// Removing an id that names no notebook is not an error.
void delete_byoc_notebook(const KnowledgeBase& kb, std::int64_t id);

}  // namespace memory
}  // namespace varnoth
