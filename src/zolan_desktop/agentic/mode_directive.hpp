// The Ask screen writes the chosen analysis mode into a run's goal as a paragraph
// "Planner mode directive: {text}". Without the Director model, the rule-based plan reads the
// question apart from that paragraph and follows the mode it names.
#pragma once
#include "nl2sql/analysis_mode.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace varnoth {

struct DirectedGoal {
    std::string question;             // the goal without the directive paragraph
    std::optional<AnalysisMode> mode;  // the mode whose directive it was; none for an unknown text
};

DirectedGoal split_planner_directive(std::string_view goal);

}  // namespace varnoth
