/*
 * Chooses the version an edit is stored under: read at 4 and stored at 4, a change gives 5, while
 * a change read at 3 is refused.
 */
#include "memory/edited_version.hpp"

#include "common/error.hpp"

#include <limits>

namespace varnoth::memory {

std::int64_t edited_version(const std::string& what, std::int64_t read, std::int64_t stored, bool changes) {
    // Tested first, so saving unchanged content is accepted even from an outdated read.
    if (!changes) return stored;
    if (read < stored)
        throw InvalidInput(what + " changed since it was read (read at version " + std::to_string(read) +
                           ", now at version " + std::to_string(stored) +
                           "); nothing was saved: reload it and edit again");
    if (read == std::numeric_limits<std::int64_t>::max())
        throw InvalidInput(what + " is at version " + std::to_string(read) + ", which cannot be raised; nothing was saved");
    // Counts from the version read, which may be above the stored one: read 7 over stored 5 gives
    // 8.
    return read + 1;
}

}  // namespace varnoth::memory
