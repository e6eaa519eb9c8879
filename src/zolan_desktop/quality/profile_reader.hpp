// Reading a data profile back from its text: required keys, keys that default to empty, and
// absent-or-null optionals, with "missing field" and "duplicate field" for a faulty text.
#pragma once
#include "quality/profile_document.hpp"

#include <string_view>

namespace varnoth::quality {

// Throws memory::RecordJsonError with the reader's message.
DataProfile read_data_profile(std::string_view text);

}  // namespace varnoth::quality
