// The outcome audit export: a JSON Lines file of the newest layout snapshots, then the active
// workspace's outcome and rejection memory facts.
#pragma once
#include <cstdint>
#include <string>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// Creates or truncates the file the user names (missing folders are not created) and writes
// one compact JSON object per line; the number of lines written. On a failure the lines written
// so far stay in the file.
std::uint64_t export_outcome_audit_jsonl(const KnowledgeBase& kb, const std::string& target_path);

}  // namespace catalog
}  // namespace varnoth
