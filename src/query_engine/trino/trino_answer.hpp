// One page of a Trino coordinator's statement protocol: the JSON answer to the POST of a query
// and to each GET of its `nextUri`. A query's result is spread over several pages: the first
// answer is usually queued with no data, columns arrive when known, rows arrive in pieces, and
// the query has finished when a page carries no `nextUri`.
#pragma once
#include "query_engine/records.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::trino {

struct AnswerPage {
    std::optional<std::vector<std::string>> columns;  // set when the page lists them
    std::optional<std::string> next_uri;
    std::optional<std::string> error;  // the `error` member's message: the query failed
};

// Takes one row of a page; false when no further row is wanted.
using TakePageRow = std::function<bool(Row&& row)>;

// Reads a page's JSON text, handing the rows of its `data` to `take` in order as they are read
// until it wants no more; the rows after are read past without being built, so a page costs the
// rows its caller keeps rather than a tree of all of them. A body that is not JSON throws Error
// (rows handed out before the fault are the caller's to drop). A column without a text name is
// "unknown"; a data element that is not an array is an empty row.
AnswerPage read_answer_page(std::string_view body, const TakePageRow& take);

}  // namespace varnoth::trino
