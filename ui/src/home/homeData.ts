// The Home screen's reads, all at once. A command that fails or is not built yet counts as an
// empty list, never as an error.
import { safeInvoke } from "../bridge";
import type { HomeLists } from "./homeSummary";

type SafeCall = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

const READS: readonly [keyof HomeLists, string, Record<string, unknown>][] = [
  ["datasets", "list_catalog_datasets", { limit: 200 }],
  ["pipelines", "list_pipeline_specs", { limit: 200 }],
  ["runs", "list_recent_pipeline_runs", { limit: 60 }],
  ["dashboards", "list_dashboard_collections", { limit: 40 }],
  ["savedQuestions", "list_saved_questions", { limit: 40 }],
  ["drafts", "list_recent_nl_drafts", { limit: 10 }],
  ["connections", "list_connection_profiles", {}],
  ["dqRules", "list_dq_rules", { limit: 200 }],
  ["publishedAssets", "list_published_assets", { limit: 200 }],
];

// Some commands answer JSON text; a list may also arrive wrapped in an object.
export function asRows(value: unknown): Record<string, unknown>[] {
  let v = value;
  if (typeof v === "string") {
    try {
      v = JSON.parse(v);
    } catch {
      return [];
    }
  }
  if (!Array.isArray(v)) return [];
  return v.filter((row): row is Record<string, unknown> => !!row && typeof row === "object" && !Array.isArray(row));
}

export async function loadHomeLists(call: SafeCall = safeInvoke): Promise<HomeLists> {
  const answers = await Promise.all(READS.map(([, name, args]) => call(name, args).catch(() => undefined)));
  const lists = {} as HomeLists;
  READS.forEach(([key], i) => (lists[key] = asRows(answers[i])));
  return lists;
}
