// A one-line Python cell through execute_python_code against a bare `python3 -c pass` in the same
// run: what the private folder, the payload, the runner and its worker process add to a start of
// the interpreter. Uses "python3" from PATH, as a cell without a chosen interpreter does, and says
// which one that is and whether it has pandas (whose import would dominate the figure).
#include "analytics/python_execution.hpp"
#include "app/app_state.hpp"
#include "common/child_process.hpp"
#include "common/unicode_text.hpp"
#include "support/timing.hpp"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>
#include <vector>

int main() {
    using namespace varnoth;
    const ChildOutcome which =
        run_child("python3", {"-c", "import sys, importlib.util\nprint(sys.executable, sys.version.split()[0], "
                                    "'with pandas' if importlib.util.find_spec('pandas') else 'without pandas')"},
                  {}, ChildLimits{});
    std::printf("interpreter: %s\n", std::string(text::trim(which.out)).c_str());

    const auto app = AppState::create();
    analytics::ExecutePythonCodeRequest request;
    request.code = "print(1)";
    request.table_sample_limit = 5000;

    constexpr int kWarmup = 2;
    constexpr int kRuns = 15;
    std::vector<double> bare, cell;
    for (int i = 0; i < kWarmup + kRuns; ++i) {
        const double b = bench::time_ms([] { run_child("python3", {"-c", "pass"}, {}, ChildLimits{}); });
        Json out;
        const double c = bench::time_ms([&] { out = analytics::execute_python_code(*app, request); });
        if (out["stdout"] != "1\n") {
            std::fprintf(stderr, "unexpected answer: %s\n", out.dump().c_str());
            return 1;
        }
        if (i >= kWarmup) {
            bare.push_back(b);
            cell.push_back(c);
        }
    }
    const double bare_ms = bench::median(bare), cell_ms = bench::median(cell);
    std::printf("RESULT python_bare_start_ms %.1f ms\n", bare_ms);
    std::printf("RESULT python_run_ms %.1f ms\n", cell_ms);
    std::printf("RESULT python_run_overhead_ms %.1f ms\n", cell_ms - bare_ms);
    std::printf("RESULT python_run_ratio %.2f x\n", cell_ms / bare_ms);
    return 0;
}
