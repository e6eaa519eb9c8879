// How a bucket scope becomes tables: the folder prefix of a scope URI, the format of an object
// key and a table name for it that no other object of the scope has.
#pragma once
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace varnoth::cloud {

// "s3://bucket/raw/sales/" gives "raw/sales"; a bucket alone or a text without "://" gives "".
std::string extract_scope_prefix(std::string_view scope);

// "csv", "json", "jsonl" or "parquet" by the key's ending in any letter case; nothing otherwise.
std::optional<std::string> detect_format(std::string_view key);

// raw/a-b.csv gives raw_a_b; a second raw_a_b in `used` gives raw_a_b_2; an empty result is
// "cloud_scope". The chosen name is added to `used`.
std::string table_name_for_object(std::string_view key, std::string_view format, std::set<std::string>& used);

}  // namespace varnoth::cloud
