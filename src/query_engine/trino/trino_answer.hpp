// One page of a Trino coordinator's statement protocol: the JSON answer to the POST of a query
// and to each GET of its `nextUri`. A query's result is spread over several pages: the first
// answer is usually queued with no data, columns arrive when known, rows arrive in pieces, and
// the query has finished when a page carries no `nextUri`.
#pragma once
#include "query_engine/records.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnoth::trino {

struct AnswerPage {
    std::optional<std::vector<std::string>> columns;  // set when the page lists them
    std::vector<Row> rows;
    std::optional<std::string> next_uri;
    std::optional<std::string> error;  // the `error` member's message: the query failed
};

// Reads a page's JSON text. A body that is not JSON throws Error. A column without a text name
// is "unknown"; a data element that is not an array is an empty row.
AnswerPage read_answer_page(std::string_view body);

}  // namespace varnoth::trino
