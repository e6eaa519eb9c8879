// Attaching a chart spec (an ECharts option document) to a question run.
#pragma once
#include "memory/rows/insight_spec_rows.hpp"

#include <string>

namespace varnoth {

class KnowledgeBase;

// Checks that the option text is JSON (any JSON value), stores it exactly as received under a
// new "ins_" + UUIDv4 id stamped now, and returns the id. Nothing is stored for invalid JSON:
// "echarts_option_json must be valid JSON: {reader's message}".
std::string attach_insight_spec(const KnowledgeBase& kb, const memory::AttachInsightSpecArgs& args);

}  // namespace varnoth
