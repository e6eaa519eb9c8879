// An opt-in, read-only check that a WebHDFS name node answers: one LISTSTATUS of a directory,
// with its HTTP status and how long the answer took. Settings come from the environment on every
// call (VARNOTH_ENABLE_HDFS_PROBE=1, VARNOTH_WEBHDFS_BASE, VARNOTH_WEBHDFS_PATH). It sends no
// credential, so plain http to any host is allowed; other schemes and redirects are not.
#pragma once
#include "common/json.hpp"

namespace varnoth::run_target {

Json customer_hdfs_probe();

}  // namespace varnoth::run_target
