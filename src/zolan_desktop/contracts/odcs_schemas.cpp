/*
 * Holds the two JSON Schema texts that parse_contract applies in turn, the first to the whole
 * document and the second to the object gathered from its varnoth_ custom properties. Both are
 * plain text until the validators in odcs_contract.cpp parse and compile them on first use, so a
 * slip in either one builds without complaint and then shows up as a refusal of every contract
 * that reaches that stage. An edit must keep to the keywords JsonSchema supports, because it
 * refuses a schema that uses another. The typed readers rely on what these texts guarantee, so the
 * two have to change together.
 */
#include "contracts/odcs_schemas.hpp"

namespace varnoth::contracts {

// The six required keys are what lets parse_contract read id, name, version and status without
// checks, so loosening one of them means adding a check there. No object sets additionalProperties
// to false, so unknown keys pass and stay in the contract's raw document. A customProperty needs
// only its `property` name; its value is left to the extension schema. In the raw literal the
// doubled backslash reaches the JSON parser as written and becomes one, so the regex sees an
// escaped dot. The version pattern sets no upper bound: `4294967296.0.0` matches it, yet
// parse_semver refuses it as "bad major".
const std::string_view kOdcsProfileSchema = R"schema({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://schemas.varnoth.app/schemas/odcs_v3.schema.json",
  "title": "Open Data Contract Standard (ODCS) v3 — Varnoth profile",
  "description": "The subset of ODCS v3 that Varnoth reads and writes; every object allows further keys.",
  "type": "object",
  "required": ["apiVersion", "kind", "id", "name", "version", "status"],
  "properties": {
    "apiVersion": {"type": "string", "enum": ["v3.0.0", "v3.0.1", "v3.0.2"]},
    "kind": {"type": "string", "const": "DataContract"},
    "id": {"type": "string", "minLength": 1},
    "name": {"type": "string", "minLength": 1},
    "version": {"type": "string", "pattern": "^[0-9]+\\.[0-9]+\\.[0-9]+$"},
    "status": {"type": "string", "enum": ["draft", "active", "deprecated", "retired"]},
    "domain": {"type": "string"},
    "tenant": {"type": "string"},
    "description": {
      "type": "object",
      "properties": {
        "purpose": {"type": "string"},
        "limitations": {"type": "string"},
        "usage": {"type": "string"}
      }
    },
    "dataProduct": {"type": "string"},
    "tags": {"type": "array", "items": {"type": "string"}},
    "servers": {"type": "array", "items": {"$ref": "#/$defs/server"}},
    "schema": {"type": "array", "items": {"$ref": "#/$defs/schemaObject"}},
    "quality": {"type": "array", "items": {"$ref": "#/$defs/quality"}},
    "roles": {"type": "array", "items": {"$ref": "#/$defs/role"}},
    "team": {"type": "array", "items": {"$ref": "#/$defs/teamMember"}},
    "support": {"type": "array", "items": {"$ref": "#/$defs/support"}},
    "slaDefaultElement": {"type": "string"},
    "slaProperties": {"type": "array", "items": {"$ref": "#/$defs/slaProperty"}},
    "price": {
      "type": "object",
      "properties": {
        "priceAmount": {"type": "number"},
        "priceCurrency": {"type": "string"},
        "priceUnit": {"type": "string"}
      }
    },
    "customProperties": {"type": "array", "items": {"$ref": "#/$defs/customProperty"}}
  },
  "$defs": {
    "server": {
      "type": "object",
      "required": ["server", "type"],
      "properties": {
        "server": {"type": "string"},
        "type": {"type": "string"},
        "description": {"type": "string"},
        "environment": {"type": "string"},
        "location": {"type": "string"}
      }
    },
    "schemaObject": {
      "type": "object",
      "required": ["name"],
      "properties": {
        "name": {"type": "string"},
        "physicalName": {"type": "string"},
        "logicalType": {"type": "string"},
        "physicalType": {"type": "string"},
        "description": {"type": "string"},
        "properties": {"type": "array", "items": {"$ref": "#/$defs/property"}},
        "quality": {"type": "array", "items": {"$ref": "#/$defs/quality"}}
      }
    },
    "property": {
      "type": "object",
      "required": ["name"],
      "properties": {
        "name": {"type": "string", "minLength": 1},
        "logicalType": {"type": "string"},
        "physicalType": {"type": "string"},
        "description": {"type": "string"},
        "classification": {"type": "string"},
        "required": {"type": "boolean"},
        "unique": {"type": "boolean"},
        "primaryKey": {"type": "boolean"},
        "examples": {"type": "array"}
      }
    },
    "quality": {
      "type": "object",
      "properties": {
        "rule": {"type": "string"},
        "description": {"type": "string"},
        "dimension": {"type": "string"},
        "severity": {"type": "string"},
        "ruleRef": {"type": "string"}
      }
    },
    "role": {
      "type": "object",
      "required": ["role"],
      "properties": {
        "role": {"type": "string"},
        "description": {"type": "string"},
        "access": {"type": "string"},
        "firstLevelApprovers": {"type": "string"},
        "secondLevelApprovers": {"type": "string"}
      }
    },
    "teamMember": {
      "type": "object",
      "properties": {
        "username": {"type": "string"},
        "name": {"type": "string"},
        "role": {"type": "string"},
        "dateIn": {"type": "string"},
        "dateOut": {"type": "string"},
        "replacedByUsername": {"type": "string"}
      }
    },
    "support": {
      "type": "object",
      "properties": {
        "channel": {"type": "string"},
        "url": {"type": "string"},
        "description": {"type": "string"},
        "tool": {"type": "string"},
        "scope": {"type": "string"},
        "invitationUrl": {"type": "string"}
      }
    },
    "slaProperty": {
      "type": "object",
      "required": ["property"],
      "properties": {
        "property": {"type": "string"},
        "unit": {"type": "string"},
        "element": {"type": "string"},
        "driver": {"type": "string"}
      }
    },
    "customProperty": {
      "type": "object",
      "required": ["property"],
      "properties": {"property": {"type": "string"}}
    }
  }
})schema";

// Nothing is required at the top level, so a contract without extensions gives `{}` and passes;
// whether the dataset URI must be there is decided by parse_contract's flag. Unknown varnoth_
// names pass as well, but the three nested objects are closed, so a new key in one must be added
// both here and in the key list of its reader. The ratio is a fraction with both ends included:
// 0.95 passes, 95 does not. The enums alone keep `auto_bump` out of on_breaking and `block` out of
// on_compatible, as read_action takes all four for either.
const std::string_view kVarnothExtensionSchema = R"schema({
  "$schema": "https://json-schema.org/draft/2020-12/schema",
  "$id": "https://schemas.varnoth.app/schemas/odcs_varnoth_ext.schema.json",
  "title": "Varnoth semantic extensions on ODCS v3",
  "description": "The varnoth_ entries of a contract's customProperties, gathered into one object.",
  "type": "object",
  "properties": {
    "varnoth_dataset_uri": {"type": "string", "minLength": 1},
    "varnoth_consumption_threshold": {
      "type": "object",
      "additionalProperties": false,
      "properties": {
        "min_quality_pass_ratio": {"type": "number", "minimum": 0, "maximum": 1},
        "max_freshness_minutes": {"type": "integer", "minimum": 0},
        "required_provenance": {"type": "boolean"},
        "min_row_count": {"type": "integer", "minimum": 0}
      }
    },
    "varnoth_drift_policy": {
      "type": "object",
      "additionalProperties": false,
      "required": ["on_breaking", "on_compatible"],
      "properties": {
        "on_breaking": {"type": "string", "enum": ["block", "propose", "warn"]},
        "on_compatible": {"type": "string", "enum": ["auto_bump", "propose", "warn"]}
      }
    },
    "varnoth_visualization": {
      "type": "object",
      "additionalProperties": false,
      "properties": {
        "metrics": {"type": "array", "items": {"type": "string"}},
        "breakdowns": {"type": "array", "items": {"type": "string"}},
        "chart": {"type": "string", "enum": ["line", "bar", "area", "table", "scatter"]}
      }
    }
  }
})schema";

}  // namespace varnoth::contracts
