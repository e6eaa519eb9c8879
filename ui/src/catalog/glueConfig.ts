// The Glue browser reads with the configuration of a chosen run target: its region, keys, endpoint
// and catalog id, under the names the Glue commands take.
import type { RunTargetRow } from "../publish/runTargetForm";

export const GLUE_TARGET_KINDS = ["aws_glue", "glue"];

const GLUE_KEYS = ["region", "access_key_id", "secret_access_key", "session_token", "endpoint", "catalog_id"] as const;

export const isGlueTarget = (row: RunTargetRow) => GLUE_TARGET_KINDS.includes(row.kind);

export type GlueConfig = { ok: true; cfg: Record<string, string> } | { ok: false; error: string };

// Only text values are taken; empty ones are left out so the back end names what is missing.
export function glueConfigOf(row: RunTargetRow): GlueConfig {
  let config: unknown;
  try {
    config = JSON.parse(row.config_json);
  } catch {
    return { ok: false, error: `The configuration of ${row.name} is not valid JSON.` };
  }
  if (!config || typeof config !== "object" || Array.isArray(config)) return { ok: false, error: `The configuration of ${row.name} is not a JSON object.` };
  const cfg: Record<string, string> = {};
  for (const key of GLUE_KEYS) {
    const value = (config as Record<string, unknown>)[key];
    if (typeof value === "string" && value.trim()) cfg[key] = value.trim();
  }
  if (!cfg.region) return { ok: false, error: `${row.name} has no region.` };
  return { ok: true, cfg };
}
