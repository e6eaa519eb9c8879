// Run leases: one row per write target (lease key) naming the run that may write it. Every
// operation is one BEGIN IMMEDIATE transaction, so two threads or processes never both take a key.
#pragma once
#include "common/error.hpp"

#include <string>

namespace varnoth {
class KnowledgeBase;
namespace memory {

// "ConcurrentPipelineConflict: ..." when a live run holds the key.
class LeaseConflict : public Error {
public:
    using Error::Error;
};

// Takes the key for `run_id`. A holder whose run row is missing, or terminal with no live
// execution holding its run lock, is stale and is replaced; any other holder refuses with
// LeaseConflict.
void acquire_pipeline_run_lease(const KnowledgeBase& kb, const std::string& lease_key, const std::string& run_id,
                                const std::string& pipeline_id);
// Deletes the key only while `run_id` holds it: a caller never frees another holder's lease.
void release_pipeline_run_lease(const KnowledgeBase& kb, const std::string& lease_key, const std::string& run_id);

}  // namespace memory
}  // namespace varnoth
