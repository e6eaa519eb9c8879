/*
 * Takes the planner mode paragraph out of a goal and reports which mode it named. The text after
 * the marker, up to the next blank line, is compared with the known directives, and what stood
 * before and after it is joined into the question.
 */
#include "agentic/mode_directive.hpp"

#include <utility>

namespace varnoth {

namespace {

constexpr std::string_view kMarker = "Planner mode directive: ";
constexpr std::string_view kParagraphBreak = "\n\n";
constexpr std::string_view kMarkerParagraph = "\n\nPlanner mode directive: ";

// The comparison is exact, so a directive's wording here must stay identical to what is written
// into the goal; one changed character yields no mode.
std::optional<AnalysisMode> mode_of_directive(std::string_view text) {
    static const std::pair<std::string_view, AnalysisMode> directives[] = {
        {"User selected BASIC SQL mode. Prefer straightforward SQL BI lane and avoid decomposition unless "
         "absolutely required.",
         AnalysisMode::BasicSql},
        {"User selected ADVANCED SQL mode. Prefer SQL BI lane with rich SQL patterns (CTEs, window/rank functions, "
         "nested subqueries) where they improve correctness and explainability.",
         AnalysisMode::AdvancedSql},
        {"User selected ML ANALYTICS mode. Prefer advanced/forecast lanes and prepare outputs suitable for "
         "downstream ML/statistical analysis.",
         AnalysisMode::MlAnalytics},
    };
    for (const auto& [directive, mode] : directives)
        if (text == directive) return mode;
    return std::nullopt;
}

}  // namespace

DirectedGoal split_planner_directive(std::string_view goal) {
    // The directive is a paragraph of its own: at the start of the goal or after a blank line.
    size_t start = goal.starts_with(kMarker) ? 0 : goal.find(kMarkerParagraph);
    if (start == std::string_view::npos) return {std::string(goal), std::nullopt};
    const size_t text_begin = goal.find(kMarker, start) + kMarker.size();
    size_t text_end = goal.find(kParagraphBreak, text_begin);
    if (text_end == std::string_view::npos) text_end = goal.size();

    DirectedGoal directed;
    // An unknown directive gives no mode, yet its paragraph is still removed from the question.
    directed.mode = mode_of_directive(goal.substr(text_begin, text_end - text_begin));
    directed.question = std::string(goal.substr(0, start));
    if (text_end < goal.size()) {
        // Keep what follows (the catalog grounding) as its own paragraph.
        std::string_view rest = goal.substr(text_end + kParagraphBreak.size());
        // The break is put back only between two non-empty parts: "Q", directive, "G" gives
        // "Q\n\nG", while a goal that opens with the directive gives just "G".
        if (!directed.question.empty() && !rest.empty()) directed.question += kParagraphBreak;
        directed.question += rest;
    }
    return directed;
}

}  // namespace varnoth
