#include "proposals/question_runs.hpp"

#include "workspace_docs/uuid_v4.hpp"

namespace varnoth::proposals {

std::string new_question_run_id() { return "qr_" + uuid_v4_simple(); }

}  // namespace varnoth::proposals
