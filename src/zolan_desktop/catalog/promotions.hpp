// Zone promotions: recording one (with its lineage event) and finalizing it behind the
// data-quality gate.
#pragma once
#include "catalog/catalog_inputs.hpp"
#include "memory/catalog_store.hpp"

#include <cstdint>
#include <functional>

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// The current Unix time in milliseconds; tests pass a fixed one.
using MillisClock = std::function<std::int64_t()>;
std::int64_t system_millis();

// A new promotion never takes the id of another: the gate approved for that id would open it.
enum class PromotionWrite { upsert, create };

// Upserts the promotion (or, to create one, refuses an id that another promotion holds), then
// records a whole-dataset "zone_promotion" lineage event (best effort: a failure is logged, the
// row is still answered).
memory::CatalogZonePromotionRow record_zone_promotion(const KnowledgeBase& kb, const memory::ZonePromotionInput& input,
                                                      PromotionWrite write = PromotionWrite::upsert,
                                                      const MillisClock& clock = system_millis);

// Checks the gate, then writes the promoted asset and records it on the promotion in one
// transaction; the lineage event and the audit fact follow, best effort. Refuses a target that is
// the source asset, an asset of another dataset, or an existing asset this promotion did not
// produce. The promoted asset.
memory::PublishedAssetRow finalize_zone_promotion(const KnowledgeBase& kb, const FinalizeZonePromotionInput& input,
                                                  const MillisClock& clock = system_millis);

}  // namespace catalog
}  // namespace varnoth
