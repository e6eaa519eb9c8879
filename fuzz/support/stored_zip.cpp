/*
 * Hands the parts to libzip in order and lets zip_close write the archive; each failure after the
 * open discards the handle before throwing.
 */
#include "stored_zip.hpp"

#include <zip.h>

#include <stdexcept>

namespace varnoth::fuzz {

void write_stored_zip(const std::filesystem::path& path, const Parts& parts) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) throw std::runtime_error("fuzz: cannot create " + path.string());
    for (const auto& [name, bytes] : parts) {
        // The source reads the caller's bytes, which outlive zip_close below.
        zip_source_t* source = zip_source_buffer(zip, bytes.data(), bytes.size(), 0);
        // With the overwrite flag a repeated name replaces the earlier entry instead of failing.
        const zip_int64_t index = source ? zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) : -1;
        if (index < 0) {
            // The archive owns the source only once the add succeeds, so a refused one is freed
            // here.
            if (source) zip_source_free(source);
            zip_discard(zip);
            throw std::runtime_error("fuzz: cannot add " + name + " to " + path.string());
        }
        zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
    }
    if (zip_close(zip) != 0) {
        // A failed zip_close leaves the handle open.
        zip_discard(zip);
        throw std::runtime_error("fuzz: cannot write " + path.string());
    }
}

}  // namespace varnoth::fuzz
