// Lake publish requests: a table name becomes one high-risk proposal on the approval queue.
#pragma once
#include "memory/rows/proposal_rows.hpp"

#include <string>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// "lake-publish-ui:" and the first 12 hex digits of SHA-256 of the trimmed name.
std::string lake_publish_request_id(const std::string& trimmed_table_name);

// Queues the proposal, or answers the one already queued for that name (whatever its state).
memory::UnifiedProposalRow enqueue_lake_publish_proposal(const KnowledgeBase& kb, const std::string& table_name);

}  // namespace catalog
}  // namespace varnoth
