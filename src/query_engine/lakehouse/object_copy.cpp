/*
 * Saves fetched bytes as a file in a private folder, replacing a file of the same name.
 */
#include "query_engine/lakehouse/object_copy.hpp"

#include "query_engine/storage/object_location.hpp"

#include <fstream>

namespace varnoth::lakehouse {

std::filesystem::path save_object_copy(const embedded::PrivateDir& dir, const std::string& name, std::string_view bytes) {
    const std::filesystem::path file = dir.path() / name;
    std::ofstream out(file, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The stream buffers, so a full disk may show only on flush; a failed open or write also
    // leaves the stream failed, so one test covers all three.
    if (!out.flush())
        throw storage::LakehouseIoError(storage::LakehouseIoError::Kind::ObjectStore, "cannot write " + file.string());
    return file;
}

}  // namespace varnoth::lakehouse
