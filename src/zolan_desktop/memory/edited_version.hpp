// The version an edit of a synced catalogue row stores. Sync compares versions to tell edits
// apart, so an edit that changes a row moves it one past the version the editor read; a pull of
// a document that still holds that version then leaves the edit in place, and the other side's
// edit of the same version is a conflict.
#pragma once
#include <cstdint>
#include <string>

namespace varnoth::memory {

// `what` names the row ("Dataset ds"). Without a change the stored version stays. A change read
// at a version below the stored one is refused: the row changed since it was read, and writing
// the edit would undo that change unseen. The top version cannot be raised.
std::int64_t edited_version(const std::string& what, std::int64_t read, std::int64_t stored, bool changes);

// `edit`, read at its version, as it is stored over the row `stored` holds: the same fields with
// the version edited_version gives.
template <class Input>
Input as_edit_of(Input edit, const Input& stored, const std::string& what) {
    const std::int64_t read = edit.version;
    edit.version = stored.version;
    edit.version = edited_version(what, read, stored.version, edit != stored);
    return edit;
}

}  // namespace varnoth::memory
