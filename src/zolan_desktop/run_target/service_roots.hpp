// Where the compute services live, and the clock and random source their requests use. One
// record for the process, handed in at start-up (the public services unless tests point it at
// loopback fakes); no environment variable redirects it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

namespace varnoth::run_target {

struct ServiceRoots {
    // "{region}" stands for the AWS region; the region must have the AWS form first.
    std::string emr_serverless = "https://emr-serverless.{region}.amazonaws.com";
    std::string glue = "https://glue.{region}.amazonaws.com";
    std::string dataproc = "https://dataproc.googleapis.com";
    // Cloud Storage JSON API (media uploads of staged scripts).
    std::string gcs = "https://storage.googleapis.com";
    // "{bucket}" and "{region}" stand for the staging bucket and the AWS region (virtual-hosted
    // style); tests use a path-style root such as "http://127.0.0.1:PORT/{bucket}".
    std::string s3 = "https://{bucket}.s3.{region}.amazonaws.com";
    // Every Google grant is exchanged here (never at a key file's own token_uri).
    std::string token_uri = "https://oauth2.googleapis.com/token";
    std::string ca_file;  // extra trust anchor (tests' own certificates)
    std::function<std::int64_t()> now_ms;   // UTC milliseconds since the epoch
    std::function<std::uint32_t()> random;  // per-thread generator seeded from the system
};

// The record in force; members left empty fall back to the system clock and generator.
ServiceRoots service_roots();
void set_service_roots(ServiceRoots roots);

std::int64_t now_ms();
std::uint32_t random_u32();

// The root of a regional AWS service for `region`. Throws InvalidInput before any request when
// the region is not of the AWS form (it becomes part of a host name that receives credentials).
std::string regional_root(const std::string& root_template, const std::string& region);

// "host" or "host:port" of an http(s) URL: the value of the Host header and of a signed host.
std::string authority_of(const std::string& url);

}  // namespace varnoth::run_target
