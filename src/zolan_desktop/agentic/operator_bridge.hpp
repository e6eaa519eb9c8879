// Approving an operator-plane proposal of a mapped kind starts an agent run for it: a classified
// lane, a fixed list of steps, the bridge event, the link, and the run's first step.
#pragma once
#include "common/json.hpp"
#include "memory/rows/proposal_rows.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

struct AppState;
class LlmState;

// The decision, and for an approval the linked run. Approving a linked proposal again reports the
// existing run and starts nothing.
Json set_operator_plane_proposal_status_with_bridge(AppState& app, LlmState& llm, std::int64_t proposal_id,
                                                    const std::string& approval_status);

// The goal of a proposal's run, or nothing for a kind without a mapping.
std::optional<std::string> proposal_goal_for_kind(const memory::OperatorPlaneProposalRow& proposal);

// "oprun_{proposal}_{ms}", a millisecond never repeated in this process.
std::string operator_run_id(std::int64_t proposal_id);

}  // namespace varnoth
