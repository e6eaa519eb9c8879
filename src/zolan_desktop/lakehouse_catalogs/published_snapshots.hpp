// Snapshots of published assets (rows of published_assets holding a Delta or Iceberg table in a
// local folder, S3 or Google Cloud Storage): list them, read a bounded number of rows of one, and
// compare the data files of two. Only reads; nothing is stored.
//
// The asset row and the default sink profile are read first, so no knowledge-base connection is
// held during file or network work or the retry pause. Failures are Errors whose text is the
// answer: plain for local tables ("Unknown asset_id x", the readers' messages), coded for cloud
// ones ("cloud_config: …", see cloud_access.hpp); a transient cloud failure is retried once.
#pragma once
#include "identity/keychain.hpp"
#include "lakehouse_catalogs/cloud_access.hpp"
#include "query_engine/lakehouse/open_table_records.hpp"
#include "query_engine/records.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace varnoth {

class KnowledgeBase;

namespace lakehouse_catalogs {

inline constexpr uint64_t kPeekDefaultRows = 500;
inline constexpr uint64_t kPeekMaxRows = 10000;

// 0 reads one row; more than 10,000 reads 10,000.
uint64_t effective_peek_limit(uint64_t requested);

// Delta: one snapshot per commit, ascending. Iceberg: the metadata's snapshots in its order. A
// local folder that is neither gives an empty list.
std::vector<lakehouse::OpenTableSnapshot> list_published_asset_snapshots(const KnowledgeBase& kb,
                                                                        SecretStore& keychain,
                                                                        const std::string& asset_id,
                                                                        const CloudAccessOptions& access = {});

// At most effective_peek_limit(row_limit) rows of one snapshot. `snapshot_id` absent, "" or
// "latest" reads the newest: the last Delta version, the Iceberg metadata's current snapshot.
// Delta ids are integers ("+3" is 3). An Iceberg snapshot with delete files is refused rather than
// shown with its deleted rows; a Delta data file missing on disk fails the read naming it.
QueryResult read_published_asset_snapshot_limited(const KnowledgeBase& kb, SecretStore& keychain,
                                                  const std::string& asset_id,
                                                  const std::optional<std::string>& snapshot_id, uint64_t row_limit,
                                                  const CloudAccessOptions& access = {});

// The data files live at `to_snapshot_id` and not at `from_snapshot_id` (added) and the other way
// round (removed), sorted; the ids are used as given.
lakehouse::SnapshotDiffSummary diff_published_asset_snapshots(const KnowledgeBase& kb, SecretStore& keychain,
                                                              const std::string& asset_id,
                                                              const std::string& from_snapshot_id,
                                                              const std::string& to_snapshot_id,
                                                              const CloudAccessOptions& access = {});

}  // namespace lakehouse_catalogs
}  // namespace varnoth
