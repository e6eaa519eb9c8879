// The Home screen's reads, all at once. A command that fails or is not built yet counts as an
// empty list, never as an error.
import { safeInvoke } from "../bridge";
import { DRAFT_KINDS } from "../pipelines/draftKinds";
import { newestFirst, type HomeLists } from "./homeSummary";

type SafeCall = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

const READS: readonly [Exclude<keyof HomeLists, "drafts">, string, Record<string, unknown>][] = [
  ["datasets", "list_catalog_datasets", { limit: 200 }],
  ["pipelines", "list_pipeline_specs", { limit: 200 }],
  ["runs", "list_recent_pipeline_runs", { limit: 60 }],
  ["dashboards", "list_dashboard_collections", { limit: 40 }],
  ["savedQuestions", "list_saved_questions", { limit: 40 }],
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

// The drafts log is listed one kind at a time; the latest draft card wants the newest of any kind.
async function loadRecentDrafts(call: SafeCall): Promise<Record<string, unknown>[]> {
  const answers = await Promise.all(DRAFT_KINDS.map((kind) => call("list_recent_nl_drafts", { kind, limit: 10 }).catch(() => undefined)));
  return newestFirst(answers.flatMap(asRows), "created_at").slice(0, 10);
}

export async function loadHomeLists(call: SafeCall = safeInvoke): Promise<HomeLists> {
  const [answers, drafts] = await Promise.all([
    Promise.all(READS.map(([, name, args]) => call(name, args).catch(() => undefined))),
    loadRecentDrafts(call),
  ]);
  const lists = { drafts } as HomeLists;
  READS.forEach(([key], i) => (lists[key] = asRows(answers[i])));
  return lists;
}
