/*
 * One process-wide ServiceRoots record supplies the service addresses, clock and random source,
 * and the functions here read it afresh on each call, so a replaced record takes effect from the
 * next call.
 */
#include "run_target/service_roots.hpp"

#include "common/error.hpp"
#include "common/guarded.hpp"
#include "common/http_client.hpp"
#include "run_target/glue_states.hpp"

#include <chrono>
#include <random>

namespace varnoth::run_target {

namespace {

// A function-local static is built on first use, so it is ready even for a caller that runs during
// static initialization.
Guarded<ServiceRoots>& roots_slot() {
    static Guarded<ServiceRoots> slot{ServiceRoots{}};
    return slot;
}

}  // namespace

ServiceRoots service_roots() { return roots_slot().get(); }
void set_service_roots(ServiceRoots roots) { roots_slot().set(std::move(roots)); }

std::int64_t now_ms() {
    auto roots = service_roots();
    if (roots.now_ms) return roots.now_ms();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::uint32_t random_u32() {
    auto roots = service_roots();
    if (roots.random) return roots.random();
    // One generator per thread, seeded once, so threads share no generator state and need no lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return static_cast<std::uint32_t>(generator());
}

std::string regional_root(const std::string& root_template, const std::string& region) {
    if (!is_aws_region_form(region))
        throw InvalidInput("not an AWS region name: \"" + region + "\" (expected a form such as us-east-1)");
    std::string root = root_template;
    // Replaces every occurrence; 8 is the length of "{region}". The loop ends because a region of
    // the AWS form cannot contain the placeholder itself.
    for (auto at = root.find("{region}"); at != std::string::npos; at = root.find("{region}"))
        root.replace(at, 8, region);
    return root;
}

std::string authority_of(const std::string& url) {
    http::Url parsed = http::parse_url(url);
    return parsed.port == 0 ? parsed.host : parsed.host + ":" + std::to_string(parsed.port);
}

}  // namespace varnoth::run_target
