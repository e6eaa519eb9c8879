// The application runtime with every BigQuery engine pointed at a loopback fake; commands are
// invoked exactly as the page invokes them.
#pragma once
#include "app/app_runtime.hpp"
#include "bigquery/bigquery_connection.hpp"
#include "bigquery/bigquery_fixture.hpp"
#include "dispatch_fixture.hpp"

namespace varnoth::testing {

// An engine that only names its kind.
class KindOnlyEngine final : public QueryEngine {
public:
    explicit KindOnlyEngine(std::string kind) : kind_(std::move(kind)) {}
    QueryResult execute_query(std::string_view, const CancelToken&) const override { return {}; }
    SchemaInfo get_schema_info(std::string_view, std::string_view, const CancelToken&) const override { return {}; }
    std::string_view engine_kind() const override { return kind_; }

private:
    std::string kind_;
};

class AppBigQueryTest : public BigQueryTest {
protected:
    AppBigQueryTest() : runtime(build_app_runtime(nullptr)) { bigquery::set_default_endpoints(endpoints()); }
    ~AppBigQueryTest() override { bigquery::set_default_endpoints(std::nullopt); }

    Json ok(const std::string& name, const Json& args) const { return call_ok(*runtime->dispatcher, name, args); }
    std::string error(const std::string& name, const Json& args) const {
        return call_error(*runtime->dispatcher, name, args);
    }
    void activate(const std::string& kind) const { runtime->app->active_engine->set(std::make_shared<KindOnlyEngine>(kind)); }

    std::unique_ptr<AppRuntime> runtime;
};

}  // namespace varnoth::testing
