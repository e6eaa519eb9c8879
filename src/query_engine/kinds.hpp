// The kind text of each engine type: fixed, lower-case, and the same wherever kinds are compared
// (capability lookup, analytical session, schema records).
#pragma once
#include <string_view>

namespace varnoth::kinds {

inline constexpr std::string_view kTrino = "trino";
inline constexpr std::string_view kPostgreSQL = "postgresql";
inline constexpr std::string_view kRedshift = "redshift";
inline constexpr std::string_view kMongoDB = "mongodb";
inline constexpr std::string_view kLocalStub = "local_stub";
inline constexpr std::string_view kBigQuery = "bigquery";
inline constexpr std::string_view kRestJson = "rest_json";
inline constexpr std::string_view kLocalFiles = "local_filesystem";        // 16 characters
inline constexpr std::string_view kCloudStorage = "cloud_storage_engine";  // 20 characters

static_assert(kLocalFiles.size() == 16);
static_assert(kCloudStorage.size() == 20);

}  // namespace varnoth::kinds
