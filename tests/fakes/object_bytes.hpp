// Media reads as the bucket fakes serve them.
#pragma once
#include <httplib.h>

#include <string>

namespace varnoth::fakes {

// Answers a read of an object's bytes: the whole body, or, for "Range: bytes=first-last" unless
// `ignore_range`, the part asked for (the end clamped to the object) as 206 with Content-Range.
// Returns false and answers nothing when the range starts past the end: each store words that
// refusal its own way.
bool answer_object_bytes(const httplib::Request& request, const std::string& bytes, bool ignore_range,
                         httplib::Response& response);

}  // namespace varnoth::fakes
