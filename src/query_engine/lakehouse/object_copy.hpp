// Objects fetched from a bucket are read by the embedded engine from a private local copy.
#pragma once
#include "query_engine/embedded/private_dir.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace varnoth::lakehouse {

// Writes `bytes` to `dir`/`name` (a plain file name) and returns its path. Throws
// storage::LakehouseIoError of kind object store when the copy cannot be written.
std::filesystem::path save_object_copy(const embedded::PrivateDir& dir, const std::string& name, std::string_view bytes);

}  // namespace varnoth::lakehouse
