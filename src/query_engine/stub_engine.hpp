// An engine without a data source: canned results chosen by words in the SQL text, and one fixed
// table as its schema. It backs evaluation fixtures and benchmarks, and never fails.
#pragma once
#include "query_engine/engine.hpp"

namespace varnoth {

class LocalStubEngine final : public QueryEngine {
public:
    QueryResult execute_query(std::string_view sql, const CancelToken& cancel = CancelToken()) const override;
    SchemaInfo get_schema_info(std::string_view catalog, std::string_view schema,
                               const CancelToken& cancel = CancelToken()) const override;
    std::string_view engine_kind() const override;
};

}  // namespace varnoth
