// Ingest registrations: how a catalogued dataset is fed from a source.
#pragma once
#include "catalog/catalog_inputs.hpp"

namespace varnoth {

class KnowledgeBase;

namespace catalog {

// Normalizes mode, storage class and format (trimmed, lower-cased), checks the ids and the
// summary size, then upserts; the first failing check decides the message and nothing is
// written. Ids are stored as sent.
memory::IngestRegistrationRow register_ingest(const KnowledgeBase& kb, const IngestRegistrationArgs& input);

}  // namespace catalog
}  // namespace varnoth
