// The post-run publish of a run that succeeded: the publishing subsystem installs the step that
// registers the run's target dataset; until it does, nothing is published. The hook logs its own
// outcome on the run; its failures never change the run.
#pragma once
#include <functional>
#include <string>

namespace varnoth {
class KnowledgeBase;
}

namespace varnoth::runs {

using PostRunPublishHook =
    std::function<void(const KnowledgeBase& kb, const std::string& run_id, const std::string& workspace_id)>;

// Replaces the hook; an empty function removes it.
void set_post_run_publish_hook(PostRunPublishHook hook);

// Runs the hook for a succeeded run (workspace "default"); an exception from it is logged, not thrown.
void try_publish_after_run(const KnowledgeBase& kb, const std::string& run_id);

}  // namespace varnoth::runs
