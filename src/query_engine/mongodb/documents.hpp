// Turning the documents a find returned into a result, and sampled documents into columns.
#pragma once
#include "query_engine/mongodb/bson_json.hpp"
#include "query_engine/mongodb/select_subset.hpp"
#include "query_engine/records.hpp"

#include <vector>

namespace varnoth::mongo {

// With a projection: its output names, each row the document's top-level field of that name
// (null when missing; dotted paths are not resolved). With *: every top-level field but "_id" of
// any document, sorted by bytes; only "_id" when the documents have no other field.
QueryResult build_result(const mongo_sql::ParsedSelect& select, const std::vector<BsonDoc>& documents);

// A select list's output names, and one document's row of it.
std::vector<std::string> projection_columns(const mongo_sql::ParsedSelect& select);
Row projected_row(const mongo_sql::ParsedSelect& select, const bson_t* document);

// The fields of the sampled documents but "_id", sorted, typed by the first BSON type seen and
// "mixed" once a second type appears; all nullable. Only "_id" ("objectId") when there is no other.
std::vector<ColumnInfo> infer_columns(const std::vector<BsonDoc>& sample);

// The filter document of a parsed WHERE: {field: value}, or {} without one.
BsonDoc filter_document(const mongo_sql::ParsedSelect& select);

}  // namespace varnoth::mongo
