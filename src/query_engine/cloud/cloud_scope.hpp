// How a bucket scope becomes tables: the folder prefix of a scope URI and a table name for an
// object that no other object of the scope has (the format of a key: storage/object_format.hpp).
#pragma once
#include <set>
#include <string>
#include <string_view>

namespace varnoth::cloud {

// "s3://bucket/raw/sales/" gives "raw/sales"; a bucket alone or a text without "://" gives "".
std::string extract_scope_prefix(std::string_view scope);

// raw/a-b.csv gives raw_a_b; a second raw_a_b in `used` gives raw_a_b_2; an empty result is
// "cloud_scope". The chosen name is added to `used`.
std::string table_name_for_object(std::string_view key, std::string_view format, std::set<std::string>& used);

}  // namespace varnoth::cloud
