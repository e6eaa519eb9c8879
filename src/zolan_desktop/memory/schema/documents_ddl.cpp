// Statement keys: knowledge, semantic_model, data_profile, insight_catalog.
#include "memory/schema/ddl.hpp"

namespace varnoth::ddl {

namespace {

// The three documents hold at most row 1; schema_signature came later and older files get it
// from the opening's tolerant ALTERs.
constexpr Statement kDocuments[] = {
    {"knowledge", R"sql(CREATE TABLE IF NOT EXISTS knowledge (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    term TEXT NOT NULL UNIQUE,
    definition TEXT NOT NULL,
    created_at DATETIME DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"semantic_model", R"sql(CREATE TABLE IF NOT EXISTS semantic_model (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    payload TEXT NOT NULL,
    schema_signature TEXT,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"data_profile", R"sql(CREATE TABLE IF NOT EXISTS data_profile (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    payload TEXT NOT NULL,
    schema_signature TEXT,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
    {"insight_catalog", R"sql(CREATE TABLE IF NOT EXISTS insight_catalog (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    payload TEXT NOT NULL,
    schema_signature TEXT,
    updated_at TEXT DEFAULT CURRENT_TIMESTAMP
))sql"},
};

}  // namespace

std::span<const Statement> documents() { return kDocuments; }

}  // namespace varnoth::ddl
