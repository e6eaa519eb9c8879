/*
 * Turns one JSON answer of a Trino coordinator into a page of column names, next address and
 * error, while its rows go straight to the caller's callback. Rows are delivered during parsing,
 * before the other members are examined, so a caller may already hold rows when it learns of an
 * error.
 */
#include "query_engine/trino/trino_answer.hpp"

#include "common/error.hpp"
#include "common/json_describe.hpp"
#include "common/json_streamed_member.hpp"

#include <nlohmann/json.hpp>

#include <iterator>

namespace varnoth::trino {

namespace {

std::vector<std::string> column_names(const Json& columns) {
    std::vector<std::string> names;
    // Every entry yields exactly one name, even a malformed one, so names keep their positions
    // relative to the row cells.
    for (const auto& column : columns) {
        auto name = column.is_object() ? column.find("name") : column.end();
        names.push_back(column.is_object() && name != column.end() && name->is_string() ? name->get<std::string>()
                                                                                          : "unknown");
    }
    return names;
}

// The `error` member's message; a failed query always carries one, but a coordinator that leaves
// it out must still not look like a success.
std::string error_message(const Json& error) {
    // Prefers the message, then errorName, then a fixed text, so a reported error is never empty
    // for lack of these members.
    if (error.is_object()) {
        auto message = error.find("message");
        if (message != error.end() && message->is_string()) return message->get<std::string>();
        auto name = error.find("errorName");
        if (name != error.end() && name->is_string()) return name->get<std::string>();
    }
    return "the coordinator reported an error without a message";
}

}  // namespace

AnswerPage read_answer_page(std::string_view body, const TakePageRow& take) {
    Json answer;
    try {
        // The callback's answer is passed back to the parser: false means no more rows are to be
        // built.
        answer = parse_json_streaming_member(body, "data", [&](Json&& element) {
            // The values are moved out of the element, not copied: a row may hold many.
            if (!element.is_array()) return take(Row{});
            return take(Row(std::make_move_iterator(element.begin()), std::make_move_iterator(element.end())));
        });
    } catch (const JsonSyntaxError& e) {
        throw Error(std::string("Trino answer is not valid JSON: ") + e.what());
    }
    AnswerPage page;
    // JSON that is not an object gives a page with nothing set.
    if (!answer.is_object()) return page;

    auto columns = answer.find("columns");
    if (columns != answer.end() && columns->is_array()) page.columns = column_names(*columns);

    auto next = answer.find("nextUri");
    // A null or non-text nextUri counts as absent.
    if (next != answer.end() && next->is_string()) page.next_uri = next->get<std::string>();

    auto error = answer.find("error");
    // Any value but null marks failure, whatever its shape.
    if (error != answer.end() && !error->is_null()) page.error = error_message(*error);
    return page;
}

}  // namespace varnoth::trino
