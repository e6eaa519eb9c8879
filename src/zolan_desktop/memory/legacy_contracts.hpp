// The one-way migration of legacy data contracts into ODCS semantic contracts, run at the end of
// every opening. Migrated rows are stamped and never read again.
#pragma once
#include <cstdint>

namespace varnoth {

class KnowledgeBase;

// The number of legacy rows migrated in this pass. A row whose insert fails is reported on stderr
// and skipped; an unreadable legacy table counts as empty.
std::int64_t migrate_legacy_data_contracts(const KnowledgeBase& kb);

}  // namespace varnoth
