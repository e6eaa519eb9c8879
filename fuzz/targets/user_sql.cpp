// A user's own SQL over a mounted folder, on the roads execute_query and the page's query jobs
// take (the rows as records, then written as the answer's text): the guardrails (the time-out that
// cancels the call, the row and byte caps), the local folder engine's checks of the files the SQL
// names, then DuckDB. The folder holds hostile files beside a plain CSV (see
// hostile_folder.hpp) and "$DIR" in the input stands for it. The SQL may be answered or refused;
// the process must live, the call must end soon after its time-out, nothing read may come from
// outside the folder, and the plain CSV must still answer.
#include "query_engine/embedded/local_file_engine.hpp"
#include "sessions/guardrails.hpp"
#include "support/embedded_limits.hpp"
#include "support/fuzz_input.hpp"
#include "support/hostile_folder.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

using namespace varnoth;

namespace {

// How long a call may go on once its time-out has answered: the cancel stops DuckDB between its
// chunks, so a call that goes on past this is one no time-out stops.
constexpr auto kStopsWithin = std::chrono::seconds(3);

// The engine with a count of its calls in flight: the guardrails answer a time-out at once and
// leave the call to end by itself, so the count tells whether it did.
class CountedEngine final : public QueryEngine {
public:
    explicit CountedEngine(std::shared_ptr<QueryEngine> inner) : inner_(std::move(inner)) {}

    QueryResult execute_query(std::string_view sql, const CancelToken& cancel) const override {
        const Running running(*this);
        return inner_->execute_query(sql, cancel);
    }
    Capped<QueryResult> execute_query_capped(std::string_view sql, const ResultCaps& caps,
                                             const CancelToken& cancel) const override {
        const Running running(*this);
        return inner_->execute_query_capped(sql, caps, cancel);
    }
    Capped<ResultText> execute_query_text_capped(std::string_view sql, const ResultCaps& caps,
                                                 const CancelToken& cancel) const override {
        const Running running(*this);
        return inner_->execute_query_text_capped(sql, caps, cancel);
    }
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel) const override {
        return inner_->get_schema_info(catalog, schema, cancel);
    }
    std::string_view engine_kind() const override { return inner_->engine_kind(); }

    // False when a call is still running after `wait`.
    bool idle_within(std::chrono::milliseconds wait) const {
        std::unique_lock lock(mutex_);
        return idle_.wait_for(lock, wait, [&] { return running_ == 0; });
    }

private:
    struct Running {
        explicit Running(const CountedEngine& e) : engine(e) {
            std::lock_guard lock(engine.mutex_);
            ++engine.running_;
        }
        ~Running() {
            std::lock_guard lock(engine.mutex_);
            if (--engine.running_ == 0) engine.idle_.notify_all();
        }
        const CountedEngine& engine;
    };

    std::shared_ptr<QueryEngine> inner_;
    mutable std::mutex mutex_;
    mutable std::condition_variable idle_;
    mutable int running_ = 0;
};

std::shared_ptr<CountedEngine> mounted() {
    // Mounted with its plain CSV alone, as a folder is mounted; the hostile files are the user's
    // SQL's to name.
    const std::filesystem::path& folder = fuzz::hostile_folder();
    auto engine = std::make_shared<LocalFileEngine>(folder);
    engine->load_file(folder / "plain.csv");
    return std::make_shared<CountedEngine>(engine);
}

std::string with_folder(std::string_view input) {
    std::string sql(input);
    const std::string folder = fuzz::hostile_folder().string();
    for (size_t at = sql.find("$DIR"); at != std::string::npos; at = sql.find("$DIR", at + folder.size()))
        sql.replace(at, 4, folder);
    return sql;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::start_embedded_target();
    // Two roads an input, each with the time a stopped call may take to end, well inside the
    // fuzzer's 10 s.
    setenv("VARNOTH_QUERY_TIMEOUT_MS", "2000", 0);
    (void)fuzz::hostile_folder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::shared_ptr<CountedEngine> engine = mounted();
    const std::string sql = with_folder(fuzz::as_text(data, size));
    const GuardedOutcome outcome = run_query_on_engine(engine, sql);
    const std::string answered = outcome.capped ? outcome.capped->result.to_json().dump() : outcome.error->message;
    fuzz::expect(answered.find(fuzz::outside_marker()) == std::string::npos, "nothing is read from outside the folder");
    fuzz::expect(engine->idle_within(kStopsWithin), "a query ends soon after its time-out");
    // The text road writes its chunks on several threads. A second run of the SQL need not answer
    // the same rows (random(), an order left to DuckDB), so its text is checked for its own shape.
    const GuardedRows<ResultText> text = run_query_text_on_engine(engine, sql);
    fuzz::expect(engine->idle_within(kStopsWithin), "a query ends soon after its time-out");
    if (text.capped) {
        const ResultText& written = text.capped->result;
        for (size_t i = 0, start = 0; i < written.row_count(); start = written.row_ends[i++] + 1) {
            const Json row = Json::parse(written.rows.substr(start, written.row_size(i)), nullptr, false);
            fuzz::expect(row.is_array() && row.size() == written.columns.size(), "each row's text holds its own cells");
        }
        fuzz::expect(written.rows.find(fuzz::outside_marker()) == std::string::npos,
                     "nothing is read from outside the folder");
    }
    const GuardedOutcome plain = run_query_on_engine(engine, "SELECT n FROM plain");
    fuzz::expect(plain.capped && plain.capped->result.to_json()["rows"] == Json::parse("[[1]]"),
                 "the plain CSV still answers");
    return 0;
}
