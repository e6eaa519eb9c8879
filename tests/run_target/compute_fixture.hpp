// The compute commands' world for one test: a private HOME and no AWS or Google variables from the
// caller, a fixed clock, the service roots pointed at loopback fakes, and a dispatcher.
#pragma once
#include "app/app_runtime.hpp"
#include "dispatch_fixture.hpp"
#include "memory/temp_dir.hpp"
#include "run_target/service_roots.hpp"
#include "scoped_env.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace varnoth::testing {

// 2026-12-17T23:59:59.999Z: the last millisecond of a day.
inline constexpr std::int64_t kLastMillisecondOfDay = 1797551999999;

class ComputeTest : public ::testing::Test {
protected:
    ComputeTest() : runtime(build_app_runtime(nullptr)) {
        for (const char* name :
             {"AWS_ACCESS_KEY_ID", "AWS_SECRET_ACCESS_KEY", "AWS_SESSION_TOKEN", "AWS_SHARED_CREDENTIALS_FILE",
              "AWS_PROFILE", "GOOGLE_APPLICATION_CREDENTIALS", "ZOLAN_CUSTOMER_EXECUTOR_BEARER",
              "VARNOTH_ENABLE_HDFS_PROBE", "VARNOTH_WEBHDFS_BASE", "VARNOTH_WEBHDFS_PATH"})
            env.set(name, std::nullopt);
        env.set("HOME", home.path().string());
        roots.now_ms = [this] { return clock_ms.load(); };
        roots.random = [] { return 4242u; };
        run_target::set_service_roots(roots);
    }
    ~ComputeTest() override { run_target::set_service_roots({}); }

    // Applies changes made to `roots` by the test.
    void use_roots() { run_target::set_service_roots(roots); }

    void write_file(const std::filesystem::path& path, const std::string& text) const {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }

    Json ok(const std::string& name, const Json& args) const { return call_ok(*runtime->dispatcher, name, args); }
    std::string error(const std::string& name, const Json& args) const {
        return call_error(*runtime->dispatcher, name, args);
    }

    ScopedEnv env;
    TempDir home;
    std::atomic<std::int64_t> clock_ms{kLastMillisecondOfDay};
    run_target::ServiceRoots roots;
    std::unique_ptr<AppRuntime> runtime;
};

}  // namespace varnoth::testing
