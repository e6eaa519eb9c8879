// Identifiers of question runs.
#pragma once
#include <string>

namespace varnoth::proposals {

// "qr_" and a random version-4 UUID in 8-4-4-4-12 lower-case form.
std::string new_question_run_id();

}  // namespace varnoth::proposals
