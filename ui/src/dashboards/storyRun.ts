// Building the context a story dashboard needs, and running the story as a dashboard.
import type { Invoke } from "../ask/queryJob";
import { engineKindOf, schemaTextOf, tableNames } from "../ask/schemaText";
import { newWidgetId, type Widget } from "./dashboardDoc";
import { dashboardRunner, queryJobRunner, screenJobSession, type DashboardRunner, type RunJob } from "./dashboardRunner";
import { modelText } from "./modelText";
import { sameEngineCheck } from "../sources/sameEngine";
import { candidateWidget, CITATIONS, connectionBullets, narrativePrompt, narrativeSource, noValidStoryLine, pickCandidates, type InsightCandidate } from "./story";

const parse = <T>(value: unknown): T | null => {
  if (value && typeof value === "object") return value as T;
  try {
    return JSON.parse(String(value)) as T;
  } catch {
    return null;
  }
};

export interface StoryDeps {
  invoke: Invoke;
  say: (line: string) => void;
  runner?: DashboardRunner;
  runJob?: RunJob;
  provider?: string | null;
  now?: () => number;
}

// Candidates are SQL over one engine's tables: they are generated only while the frame's record
// still names the engine they were built for.
export interface StoryContext {
  candidates: InsightCandidate[];
  sameEngine: () => boolean;
}

export const STORY_ENGINE_CHANGED = "The active engine changed since the story context was built; build the context again.";

// Schema, semantic model, profile, insight catalog; gives the candidates, or null on failure or
// when another engine was installed meanwhile.
export async function buildStoryContext({ invoke, say }: StoryDeps): Promise<StoryContext | null> {
  const sameEngine = sameEngineCheck();
  const schemaText = schemaTextOf(await invoke("get_schema_info").catch(() => ({})));
  if (tableNames(schemaText).length === 0) {
    say("Please mount a data source first so I can profile the schema.");
    return null;
  }
  say("🧠 Building context: schema → semantic model → profiling → insights…");
  try {
    await invoke("build_semantic_model", { schemaJson: schemaText });
    say("✅ Semantic model refreshed for this schema.");
    const profile = parse<{ tables?: unknown[] }>(await invoke("profile_data_source", { schemaJson: schemaText, options: { max_tables: 12, max_columns_per_table: 24, sample_rows: 1000 } }));
    say(`✅ Data profile ready (tables: ${profile?.tables?.length ?? 0}).`);
    const catalog = parse<{ candidates?: InsightCandidate[] }>(await invoke("build_insight_catalog", { schemaJson: schemaText }));
    const candidates = Array.isArray(catalog?.candidates) ? catalog!.candidates : [];
    if (!sameEngine()) {
      say(STORY_ENGINE_CHANGED);
      return null;
    }
    say(`✅ Insight catalog ready (candidates: ${candidates.length}).`);
    return { candidates, sameEngine };
  } catch (e) {
    say(`❌ Context build failed: ${e instanceof Error ? e.message : String(e)}`);
    return null;
  }
}

// Validates the chosen candidates' SQL, runs the valid ones and writes the narrative, on the engine
// the candidates were built for only.
export async function generateStory({ candidates, sameEngine }: StoryContext, deps: StoryDeps): Promise<Widget[] | null> {
  const { invoke, say } = deps;
  const changed = () => {
    say(STORY_ENGINE_CHANGED);
    return null;
  };
  if (!sameEngine()) return changed();
  const now = deps.now ?? Date.now;
  const schemaText = schemaTextOf(await invoke("get_schema_info").catch(() => ({})));
  const engineKind = engineKindOf(schemaText);
  const chosen = pickCandidates(candidates).map((c) => ({ c, w: { id: newWidgetId(now()), ...candidateWidget(c, engineKind) } as Widget }));
  const checks = await Promise.all(
    chosen.map(({ w }) => invoke<{ valid?: boolean; error_code?: string; user_hint?: string } | null>("validate_sql_plan", { sql: w.sql, schema: schemaText }).catch((e) => ({ valid: false, error_code: "validation_error", user_hint: String(e) }))),
  );
  const reasons: string[] = [];
  const valid: Widget[] = [];
  chosen.forEach(({ c, w }, i) => {
    const check = checks[i];
    if (check && check.valid === false) reasons.push(`${c.title || c.id}: ${check.error_code || "invalid_sql"}: ${check.user_hint || "SQL did not pass safety checks"}`);
    else valid.push(w);
  });
  if (!valid.length) {
    say(noValidStoryLine(chosen.length, reasons));
    return null;
  }
  if (reasons.length) say(`Skipped ${reasons.length} story candidate(s): ${reasons.join("; ")}`);
  const out = await (deps.runner ?? dashboardRunner).run(valid, { invoke, runJob: deps.runJob ?? queryJobRunner(invoke, screenJobSession(invoke)), sameEngine, report: say });
  if (!sameEngine()) return changed();
  const links = connectionBullets(out.widgets);
  let narrative = "";
  if (deps.provider !== "local_embedded") {
    try {
      narrative = (await modelText(invoke, narrativePrompt(out.widgets, links))).trim();
    } catch {
      narrative = "";
    }
  }
  const source = narrativeSource(!!narrative, links.length);
  const body = source === "deterministic" ? ["Deterministic dashboard links:", ...links.map((l) => `• ${l}`)] : [narrative, ...links.map((l) => `• ${l}`)];
  say([`Story (${source}):`, ...body, CITATIONS].join("\n"));
  return out.widgets;
}
