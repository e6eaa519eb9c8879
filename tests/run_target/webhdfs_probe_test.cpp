// The WebHDFS probe through the dispatcher: switched by the environment, one LISTSTATUS against
// a loopback name node.
#include "common/http_client.hpp"
#include "compute_fixture.hpp"
#include "fakes/broken_body_server.hpp"
#include "fakes/remote_compute_fakes.hpp"

#include <nlohmann/json.hpp>

namespace varnoth::testing {
namespace {

// Runs the customer_hdfs_probe command with settings taken from environment variables, and checks
// either its JSON result or its error text. A test sets the variables first and then probes, since
// the command itself gets an empty argument object. The fake name node records the requests it
// receives, which lets a test show that a probe sent nothing. The last test needs no fixture and
// calls the HTTP client directly.
class WebHdfsProbeTest : public ComputeTest {
protected:
    Json probe() const { return ok("customer_hdfs_probe", Json::object()); }
    std::string probe_error() const { return error("customer_hdfs_probe", Json::object()); }
    // Leaves VARNOTH_WEBHDFS_PATH alone, so a path set earlier in a test also applies after the
    // base changes.
    void enable(const std::string& base) {
        env.set("VARNOTH_ENABLE_HDFS_PROBE", "1");
        env.set("VARNOTH_WEBHDFS_BASE", base);
    }
    fakes::WebHdfsFake fake;
};

TEST_F(WebHdfsProbeTest, OffUnlessTheSwitchIsExactlyOne) {
    const Json off = Json::parse(R"({"enabled":false,"reachable":false,"details":"Set VARNOTH_ENABLE_HDFS_PROBE=1 and )"
                                 R"(VARNOTH_WEBHDFS_BASE to run a WebHDFS LISTSTATUS probe."})");
    // The base is valid from the start, so the switch alone decides the outcome of the probes that
    // follow.
    env.set("VARNOTH_WEBHDFS_BASE", fake.base_url());
    EXPECT_EQ(probe(), off);
    // The switch is compared untrimmed: "1 " leaves the probe off.
    for (const char* value : {"true", "1 ", "11", ""}) {
        env.set("VARNOTH_ENABLE_HDFS_PROBE", value);
        EXPECT_EQ(probe(), off) << value;
    }
    EXPECT_TRUE(fake.requests().empty());

    const std::string missing =
        "VARNOTH_ENABLE_HDFS_PROBE=1 requires VARNOTH_WEBHDFS_BASE (example: "
        "http://namenode.example.internal:9870/webhdfs/v1)";
    env.set("VARNOTH_ENABLE_HDFS_PROBE", "1");
    // A base of blanks counts as unset, and both cases must fail before a request goes out.
    env.set("VARNOTH_WEBHDFS_BASE", "   ");
    EXPECT_EQ(probe_error(), missing);
    env.set("VARNOTH_WEBHDFS_BASE", std::nullopt);
    EXPECT_EQ(probe_error(), missing);
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(WebHdfsProbeTest, ListsTheDirectoryWithOneSlashBetweenBaseAndPath) {
    enable(fake.base_url());
    Json root = probe();
    // With no path set, the root directory is listed.
    EXPECT_EQ(root["url"], fake.base_url() + "/?op=LISTSTATUS");
    EXPECT_EQ(root["reachable"], true);
    EXPECT_EQ(root["httpStatus"], 200);
    EXPECT_TRUE(root["latencyMs"].is_number_integer());
    EXPECT_EQ(root["details"], "WebHDFS LISTSTATUS probe (read-only)");
    EXPECT_EQ(fake.requests().back().authorization, std::nullopt);

    fake.add_directory("/data/raw");
    // The base loses its trailing slashes, and "  ///data/raw " loses its blanks and extra leading
    // slashes, so the joined address has exactly one slash before "data".
    enable(fake.base_url() + "///");
    env.set("VARNOTH_WEBHDFS_PATH", "  ///data/raw ");
    Json nested = probe();
    EXPECT_EQ(nested["url"], fake.base_url() + "/data/raw?op=LISTSTATUS");
    EXPECT_EQ(nested["reachable"], true);
}

TEST_F(WebHdfsProbeTest, AnyAnswerIsAResultButNoAnswerIsAnError) {
    enable(fake.base_url());
    env.set("VARNOTH_WEBHDFS_PATH", "/missing");
    Json missing = probe();
    EXPECT_EQ(missing["reachable"], false);
    EXPECT_EQ(missing["httpStatus"], 404);
    // From here the fake answers 401, which is still reported as a status and not as an error.
    fake.secure();
    EXPECT_EQ(probe()["httpStatus"], 401);

    enable("file:///etc");
    EXPECT_NE(probe_error().find("unsupported URL scheme"), std::string::npos);

    // No status ever arrives from this listener, so there is nothing to report and the probe has
    // to fail.
    fakes::SilentListener silent;
    enable(silent.base_url() + "/webhdfs/v1");
    EXPECT_NE(probe_error().find("timed out"), std::string::npos);
}

TEST_F(WebHdfsProbeTest, CountsTheStatusAloneWhateverTheBodyDoes) {
    // Each answer announces a body and breaks off after 8 bytes; under "/stall" those come late.
    fakes::BrokenBodyServer broken;
    for (const auto& [path, status] : std::vector<std::pair<std::string, int>>{
             {"/webhdfs/v1", 200}, {"/stall/webhdfs/v1", 200}, {"/status-503/webhdfs/v1", 503}}) {
        enable(broken.url(path));
        const Json answer = probe();
        // The status comes before the body, so a body that breaks off or stalls must not turn the
        // answer into an error.
        EXPECT_EQ(answer["httpStatus"], status) << path;
        EXPECT_EQ(answer["reachable"], status == 200) << path;
    }
}

TEST(PlainHttpOption, LetsPlainHttpReachAHostBeyondLoopbackOnlyWhenAsked) {
    // 0.0.0.0 is not a loopback name, yet connecting to it stays on this machine.
    http::Request request;
    request.url = "http://0.0.0.0:1/webhdfs/v1/?op=LISTSTATUS";
    request.timeout = std::chrono::seconds(2);
    try {
        http::send(request);
        ADD_FAILURE() << "sent";
    } catch (const http::HttpError& e) {
        // This kind means the client itself declined to send, not that the connection failed.
        EXPECT_EQ(e.kind(), http::HttpError::Kind::Refused);
    }
    request.allow_plain_http_any_host = true;
    // Success and a failed connection are both fine here; only the client's own refusal would be
    // wrong.
    try {
        http::send(request);
    } catch (const http::HttpError& e) {
        EXPECT_NE(e.kind(), http::HttpError::Kind::Refused) << e.what();
    }
}

}  // namespace
}  // namespace varnoth::testing
