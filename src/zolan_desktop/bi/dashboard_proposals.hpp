// Dashboard proposals from the page: the auto-dashboard (drafted, queued and approved at once when
// the local role may approve dashboards) and the request to publish an embed (queued only).
#pragma once
#include "memory/rows/proposal_rows.hpp"
#include "sql/quoting.hpp"

#include <string_view>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::bi {

// Drafts a one-widget dashboard for `goal` over the schema's first table and queues it. The
// proposal is approved at once, writing the dashboard, its snapshot and an outcome fact, only
// when the active workspace's local role may approve dashboards; otherwise, or when the approval
// fails, the pending row is returned for a person to decide. Drafting, normalising and queueing
// failures are the call's error; nothing after the queueing fails it.
// `dialect` is the active engine's, which the drafted widget's SQL is quoted for.
memory::UnifiedProposalRow enqueue_auto_dashboard_proposal(const KnowledgeBase& kb, std::string_view goal,
                                                           std::string_view schema_json, sql::Dialect dialect);

// Queues a "publish_embed" proposal for the trimmed title and path; the same pair always finds
// the same proposal.
memory::UnifiedProposalRow enqueue_publish_embed_proposal(const KnowledgeBase& kb, std::string_view title,
                                                          std::string_view embed_path);

}  // namespace varnoth::bi
