// Peak memory per MB of a large answer, on the roads that read one: the REST JSON engine's
// connect (against the tree its rows were read into before, measured on the same answer), the
// same connect on an answer of small values (`[{},{},…]`) past its value bound and within it, a
// model answer of a long text, a model answer swollen with small values, a drafting answer taken
// through extraction, validation and the drafted text, and the PostgreSQL engine's capped read of
// a table far wider than the caps (against the server of VARNOTH_TEST_PG_*, skipped without one). Each road runs in a fresh process of this
// binary whose peak resident size is taken from the kernel; the answer is served by a separate
// python3 process, so the server's copies are not counted.
#include "common/child_process.hpp"
#include "common/error.hpp"
#include "common/http_client.hpp"
#include "common/json_describe.hpp"
#include "drafting/nl_artifact.hpp"
#include "fakes/record_answers.hpp"
#include "identity/keychain.hpp"
#include "llm/llm_chat.hpp"
#include "llm/llm_state.hpp"
#include "llm/provider_exchange.hpp"
#include "query_engine/cloud/rest_json_engine.hpp"
#include "query_engine/postgres_engine.hpp"

#include <libpq-fe.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <string>

#include <stdlib.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace varnoth;

// Serves one file's bytes as application/json to every GET and POST; prints its port first.
constexpr const char* kServer = R"(
import http.server, sys
body = open(sys.argv[1], 'rb').read()
class Answer(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_POST(self):
        self.rfile.read(int(self.headers.get('Content-Length', 0)))
        self.do_GET()
    def log_message(self, *args):
        pass
server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), Answer)
print(server.server_address[1], flush=True)
server.serve_forever()
)";

uint64_t status_kb(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stoull(line.substr(std::string(field).size()));
    return 0;
}

// The REST engine's value bound on the road of a swollen answer past it.
constexpr size_t kSwollenValueBound = 1u << 20;

// In the child: runs the road, then prints how far the peak resident size rose above the start.
int run_road(const std::string& road, const std::string& url) {
    std::ofstream("/proc/self/clear_refs") << "5";  // the peak starts again from here
    const uint64_t start = status_kb("VmRSS:");
    if (road == "rest" || road == "rest_tiny") {
        const auto engine = RestJsonEngine::connect(url, std::nullopt, "t", {});
        engine->execute_query("SELECT count(*) FROM t");
    } else if (road == "rest_swollen_refused") {
        RestJsonOptions options;
        options.max_values = kSwollenValueBound;
        try {
            RestJsonEngine::connect(url, std::nullopt, "t", {}, options);
            return 4;
        } catch (const Error& e) {
            if (std::string_view(e.what()).find("JSON answer too large") == std::string_view::npos) throw;
        }
    } else if (road == "rest_swollen") {
        const auto engine = RestJsonEngine::connect(url, std::nullopt, "t", {});
        engine->execute_query("SELECT count(*) FROM t");
    } else if (road == "tree") {
        // How the engine read an answer before: the body, its text and the document's tree.
        http::Request request;
        request.url = url;
        request.max_response_bytes = 256u << 20;
        const http::Response response = http::send(request);
        const std::string text = response.body;
        const Json document = parse_json_text(text, JsonLimits{std::numeric_limits<size_t>::max()});
        if (document.empty()) return 3;
    } else {
        fs::path root = fs::temp_directory_path() / ("answer-memory-" + std::to_string(getpid()));
        fs::create_directories(root);
        LlmStateOptions options;
        options.settings_file = root / "llm.json";
        options.keychain = std::make_shared<InMemoryKeychain>();
        options.endpoints.openai_base = url;
        LlmState state(options);
        LlmConfig config;
        config.provider = "openai";
        config.model = "gpt-4o";
        config.api_key = "bench-key";
        config.enable_prompt_cache = false;
        if (road == "draft") {
            drafting::generate_nl_artifact("fix the types", "draft_wrangle_patch_from_nl", "wrangle_patch_v1", "s",
                                           drafting::ModelAccess{state, config, nullptr});
        } else {
            run_llm_chat_single(state, config, {"generate_sql", "s", {{"user", "q"}}, 100, 0, false});
        }
        fs::remove_all(root);
    }
    std::printf("%llu\n", static_cast<unsigned long long>(status_kb("VmHWM:") - start));
    return 0;
}

// The test server of VARNOTH_TEST_PG_*, if there is one.
std::optional<PgConnectSettings> pg_settings() {
    const char *host = std::getenv("VARNOTH_TEST_PG_HOST"), *port = std::getenv("VARNOTH_TEST_PG_PORT"),
               *user = std::getenv("VARNOTH_TEST_PG_USER"), *pass = std::getenv("VARNOTH_TEST_PG_PASSWORD"),
               *db = std::getenv("VARNOTH_TEST_PG_DB");
    if (!host || !port || !user || !pass || !db) return std::nullopt;
    return PgConnectSettings{host, static_cast<uint16_t>(std::atoi(port)), db, user, pass, "disable", ""};
}

// In the child: the capped read the page's query makes (the default caps), then the rise of the
// peak resident size and the answer's bytes.
int run_pg_road() {
    const PostgreSQLEngine engine(*pg_settings());
    std::ofstream("/proc/self/clear_refs") << "5";
    const uint64_t start = status_kb("VmRSS:");
    const auto capped = engine.execute_query_capped("SELECT * FROM bench_wide_docs", {10000, 5242880});
    std::string text;
    capped.result.write_json(text);
    std::printf("%llu %zu\n", static_cast<unsigned long long>(status_kb("VmHWM:") - start), text.size());
    return 0;
}

// Runs `sql` on the test server; false when it fails.
bool pg_run(const PgConnectSettings& s, const std::string& sql) {
    const std::string conninfo = "host=" + s.host + " port=" + std::to_string(s.port) + " dbname=" + s.database +
                                 " user=" + s.user + " password=" + s.password + " sslmode=disable";
    PGconn* conn = PQconnectdb(conninfo.c_str());
    PGresult* r = PQexec(conn, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) std::fprintf(stderr, "answer_memory: %s", PQresultErrorMessage(r));
    PQclear(r);
    PQfinish(conn);
    return ok;
}

// The PostgreSQL road over 10,000 rows of 400 KB (4 GB read whole, a few MB on disk): the peak
// rise in MB and the answer's MB.
std::optional<std::pair<double, double>> pg_road_peak_mb() {
    const auto settings = pg_settings();
    if (!settings) return std::nullopt;
    if (!pg_run(*settings, "DROP TABLE IF EXISTS bench_wide_docs") ||
        !pg_run(*settings, "CREATE TABLE bench_wide_docs (id int, body text COMPRESSION lz4)") ||
        !pg_run(*settings, "INSERT INTO bench_wide_docs SELECT g, b FROM generate_series(1, 10000) g, "
                           "(SELECT repeat('x', 400000) AS b) s"))
        throw Error("could not make the PostgreSQL table");
    ChildLimits limits;
    limits.deadline = std::chrono::minutes(5);
    const ChildOutcome outcome = run_child(fs::read_symlink("/proc/self/exe").string(), {"--road", "pg", ""}, {}, limits);
    pg_run(*settings, "DROP TABLE bench_wide_docs");
    if (outcome.exit_code != 0) throw Error("road pg failed: " + outcome.err);
    unsigned long long peak_kb = 0;
    size_t answer_bytes = 0;
    std::sscanf(outcome.out.c_str(), "%llu %zu", &peak_kb, &answer_bytes);
    return std::pair{peak_kb / 1024.0, answer_bytes / 1048576.0};
}

// The rise of the peak resident size, in MB, of `road` reading `answer` from a server of its own.
double road_peak_mb(const std::string& road, const std::string& answer) {
    const fs::path file = fs::temp_directory_path() / ("answer-memory-" + std::to_string(getpid()) + ".json");
    std::ofstream(file, std::ios::binary) << answer;
    ChildProcess server = ChildProcess::start("python3", {"-c", kServer, file.string()}, {});
    std::string port;
    for (char c; ::read(server.stdout_fd(), &c, 1) == 1 && c != '\n';) port += c;
    ChildLimits limits;
    limits.deadline = std::chrono::minutes(5);
    const std::string url = "http://127.0.0.1:" + port + (road.starts_with("rest") || road == "tree" ? "/rows" : "");
    const ChildOutcome outcome =
        run_child(fs::read_symlink("/proc/self/exe").string(), {"--road", road, url}, {}, limits);
    fs::remove(file);
    if (outcome.exit_code != 0) throw Error("road " + road + " failed: " + outcome.err);
    return std::stod(outcome.out) / 1024.0;
}

double mb(const std::string& text) { return text.size() / 1048576.0; }

// An OpenAI-style answer whose message is `content`.
std::string model_answer(const std::string& content) {
    return Json{{"choices", Json::array({{{"message", {{"role", "assistant"}, {"content", content}}}}})}}.dump();
}

void report(const char* name, double peak_mb, double answer_mb) {
    std::printf("%s: %.1f MB answer, peak rose %.1f MB\n", name, answer_mb, peak_mb);
    std::printf("RESULT %s %.2f x\n", name, peak_mb / answer_mb);
}

// `[{},{},…]`: every byte is a bracket or a comma, which the in-place reader indexes at four bytes
// each. Past the value bound it is refused before the index is made (the text alone); within it
// the index is this road's peak (some five times the answer).
void report_swollen_rest_answers(double engine_fixed_mb) {
    std::string swollen = "[";
    for (size_t i = 0; i < 8 * kSwollenValueBound; ++i) swollen += "{},";
    swollen.back() = ']';
    report("rest_json_swollen_refused_peak_per_answer_mb", road_peak_mb("rest_swollen_refused", swollen), mb(swollen));
    report("rest_json_swollen_peak_per_answer_mb", road_peak_mb("rest_swollen", swollen) - engine_fixed_mb, mb(swollen));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--road") return std::string(argv[2]) == "pg" ? run_pg_road() : run_road(argv[2], argv[3]);
    try {
        // REST JSON: 64 MB of records, less the engine's fixed cost over a one-row answer.
        const std::string rows = fakes::record_rows_json(1'050'000);
        const double tiny = road_peak_mb("rest_tiny", fakes::record_rows_json(1));
        report("rest_json_peak_per_answer_mb", road_peak_mb("rest", rows) - tiny, mb(rows));
        report("rest_json_tree_peak_per_answer_mb", road_peak_mb("tree", rows), mb(rows));
        report_swollen_rest_answers(tiny);

        // A model's long answer, and one swollen with small values, refused at its bound.
        const std::string long_answer = model_answer(std::string(48u << 20, 'a'));
        report("model_answer_peak_per_answer_mb", road_peak_mb("model", long_answer), mb(long_answer));
        std::string swollen = R"({"choices":[{"message":{"content":"x"}}],"pad":[)";
        for (size_t i = 0; i < (20u << 20); ++i) swollen += "{},";
        swollen.back() = ']';
        swollen += "}";
        report("model_swollen_peak_per_answer_mb", road_peak_mb("model", swollen), mb(swollen));

        // A drafting answer of 150,000 casts (750,000 values, within a reply's bound).
        Json casts = Json::array();
        for (int i = 0; i < 150'000; ++i) casts.push_back({{"column", "column_" + std::to_string(i)}, {"to_type", "DOUBLE"}});
        const std::string draft = model_answer(Json{{"casts", casts}}.dump());
        report("draft_answer_peak_per_answer_mb", road_peak_mb("draft", draft), mb(draft));

        // PostgreSQL: the capped answer of a table whose rows held whole would take 4 GB.
        if (const auto pg = pg_road_peak_mb()) report("pg_capped_peak_per_answer_mb", pg->first, pg->second);
        else std::printf("pg_capped_peak_per_answer_mb: skipped, VARNOTH_TEST_PG_* is not set\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
