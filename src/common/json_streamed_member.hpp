// Reading a JSON object one of whose array members may hold far more than its reader keeps (a
// page of result rows): that member's elements are built one at a time and handed over as they are
// read, and once the reader wants no more the rest are read past without being built. A tree of a
// whole page of small rows cost some 25 times its text, only for most of its rows to be dropped.
#pragma once
#include "common/json.hpp"
#include "common/json_describe.hpp"

#include <functional>
#include <string_view>

namespace varnoth {

// Takes one element of the streamed member; false when no further one is wanted.
using TakeElement = std::function<bool(Json&& element)>;

// Parses `text` as parse_json_text does (its depth limit, its errors), except that when it is an
// object, the elements of its array member `member` go to `take` in order instead of into the
// tree, which is returned without that member. Each element, and the rest of the document, is held
// to `limits` on its own. A member of that name that is not an array stays in the tree; an array
// member given twice is refused with JsonSyntaxError (a tree keeps the last, but the elements of
// the first were handed out). Elements handed out before a fault further on are the caller's to
// drop; what `take` throws goes to the caller as it is. An empty `take` reads the member past
// without building any of it: the document's other members alone.
Json parse_json_streaming_member(std::string_view text, std::string_view member, const TakeElement& take,
                                 JsonLimits limits = {});

}  // namespace varnoth
