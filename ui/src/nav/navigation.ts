// The navigation model: the workspace phase chooses the main canvas; the older app mode is kept
// because some screens still set it; the journey stage groups phases for the breadcrumb, the
// rail's highlight and badges, and the ask bar.

export const PHASES = [
  "home", "connect", "profile", "quality", "contracts", "wrangle", "publish", "govern", "model", "graph",
  "monitor", "agent_controls", "pipelines", "agent", "dashboards", "query", "configure", "snapshot_lab",
  "unstructured", "sql_lab",
] as const;
export type Phase = (typeof PHASES)[number];

export const APP_MODES = [
  "home", "profile", "quality", "wrangle", "publish", "start", "pipeline", "agent", "code", "byoc", "query",
  "explore", "catalog", "snapshot", "unstructured", "configure", "agent_controls", "dashboard", "sql_lab",
  "saved", "ops", "graph", "contracts",
] as const;
export type AppMode = (typeof APP_MODES)[number];

const PHASE_OF_MODE: Record<AppMode, Phase> = {
  home: "home", profile: "profile", quality: "quality", wrangle: "wrangle", publish: "publish",
  start: "connect", pipeline: "pipelines", agent: "agent_controls", code: "model", byoc: "query",
  query: "query", explore: "query", catalog: "model", snapshot: "snapshot_lab", unstructured: "unstructured",
  configure: "configure", agent_controls: "agent_controls", dashboard: "dashboards", sql_lab: "query",
  saved: "monitor", ops: "monitor", graph: "graph", contracts: "contracts",
};

function has<K extends string>(table: Record<K, unknown>, key: string): key is K {
  return Object.prototype.hasOwnProperty.call(table, key);
}

export function phaseForAppMode(mode: string): Phase {
  return has(PHASE_OF_MODE, mode) ? PHASE_OF_MODE[mode] : "query";
}

// The reverse direction is not the inverse of the table above: it names the mode each phase
// switch sets. Some callers pass stage-like words ("byoc", "explore", "catalog"), so the input is
// any text.
const MODE_OF_PHASE: Record<string, AppMode> = {
  connect: "start", pipelines: "pipeline", agent: "agent", model: "catalog", byoc: "byoc", explore: "byoc",
  sql_lab: "byoc", snapshot_lab: "snapshot", dashboards: "dashboard", govern: "saved", monitor: "ops",
};

export function appModeForPhase(phase: string): AppMode {
  if (has(MODE_OF_PHASE, phase)) return MODE_OF_PHASE[phase];
  return (APP_MODES as readonly string[]).includes(phase) ? (phase as AppMode) : "query";
}

export type StageGroup = "pinned" | "journey" | "utility";
export interface StageInfo {
  id: Stage;
  label: string;
  blurb: string;
  group: StageGroup;
}

export const STAGES = [
  { id: "home", label: "Home", blurb: "Start here", group: "pinned" },
  { id: "connect", label: "Sources", blurb: "Connect your data", group: "journey" },
  { id: "profile", label: "Profile", blurb: "Understand your tables", group: "journey" },
  { id: "quality", label: "Govern", blurb: "Keep data safe and trusted", group: "journey" },
  { id: "wrangle", label: "Pipelines", blurb: "Prepare data for use", group: "journey" },
  { id: "model", label: "Catalog", blurb: "Organize your data", group: "journey" },
  { id: "explore", label: "Ask", blurb: "Get answers from data", group: "journey" },
  { id: "publish", label: "Build", blurb: "Save charts and dashboards", group: "journey" },
  { id: "agents", label: "Agents", blurb: "Review automated work", group: "utility" },
  { id: "operate", label: "Monitor", blurb: "Watch runs and issues", group: "utility" },
  { id: "settings", label: "More", blurb: "Settings and advanced tools", group: "utility" },
] as const satisfies readonly { id: string; label: string; blurb: string; group: StageGroup }[];
export type Stage = (typeof STAGES)[number]["id"];

const STAGE_OF_PHASE: Record<string, Stage> = {
  home: "home", profile: "profile", connect: "connect",
  quality: "quality", govern: "quality", contracts: "quality",
  wrangle: "wrangle", pipelines: "wrangle",
  publish: "publish", dashboards: "publish",
  model: "model", catalog: "model", snapshot_lab: "model", unstructured: "model", graph: "model",
  query: "explore", byoc: "explore", explore: "explore", sql_lab: "explore",
  agent_controls: "agents", agent: "agents",
  monitor: "operate",
  configure: "settings",
};

export function stageForPhase(phase: string): Stage {
  return has(STAGE_OF_PHASE, phase) ? STAGE_OF_PHASE[phase] : "home";
}

export function stageInfo(stage: Stage): StageInfo {
  return STAGES.find((s) => s.id === stage) ?? STAGES[0];
}

const BREADCRUMB_WORD: Record<StageGroup, string> = { journey: "Workspace", pinned: "Start", utility: "Tools" };

export function breadcrumbFor(phase: string): { word: string; label: string } {
  const info = stageInfo(stageForPhase(phase));
  return { word: BREADCRUMB_WORD[info.group], label: info.label };
}

// The named phases offered by search and the palette's Navigate group, in this order.
export const NAMED_PHASES: readonly { phase: Phase; label: string }[] = [
  { phase: "home", label: "Home" }, { phase: "connect", label: "Sources" }, { phase: "profile", label: "Profile" }, { phase: "model", label: "Catalog" },
  { phase: "query", label: "Ask" }, { phase: "pipelines", label: "Pipelines" }, { phase: "dashboards", label: "Dashboards" },
  { phase: "monitor", label: "Monitor" }, { phase: "quality", label: "Quality" },
  { phase: "agent_controls", label: "Decisions" }, { phase: "configure", label: "Settings" },
  { phase: "graph", label: "Graph" }, { phase: "wrangle", label: "Wrangle" }, { phase: "contracts", label: "Contracts" },
  { phase: "sql_lab", label: "SQL Lab" }, { phase: "snapshot_lab", label: "Snapshots" },
  { phase: "unstructured", label: "Unstructured" }, { phase: "govern", label: "Govern" },
];

export function phaseLabel(phase: string): string {
  return NAMED_PHASES.find((p) => p.phase === phase)?.label ?? phase;
}

export interface RailEntry {
  phase: Phase;
  label: string;
  hint: string;
}
export interface RailGroup {
  title: string;
  entries: RailEntry[];
}

export const RAIL_GROUPS: readonly RailGroup[] = [
  { title: "Start", entries: [{ phase: "home", label: "Home", hint: "Start and resume work" }] },
  {
    title: "Data",
    entries: [
      { phase: "connect", label: "Sources", hint: "Connect and manage data" },
      { phase: "model", label: "Catalog", hint: "Tables, lineage, schemas" },
    ],
  },
  {
    title: "Work",
    entries: [
      { phase: "query", label: "Ask", hint: "Questions, answers, charts" },
      { phase: "pipelines", label: "Pipelines", hint: "Prepare and run data flows" },
      { phase: "publish", label: "Dashboards", hint: "Save charts and reports" },
    ],
  },
  {
    title: "Trust",
    entries: [
      { phase: "monitor", label: "Monitor", hint: "Runs, health, alerts" },
      { phase: "quality", label: "Quality", hint: "Rules, checks, contracts" },
      { phase: "agent_controls", label: "Decisions", hint: "Review actions" },
    ],
  },
  { title: "System", entries: [{ phase: "configure", label: "Settings", hint: "Preferences and appearance" }] },
];

// An entry is lit for its own phase and for any phase of the same stage.
export function railEntryActive(entry: Phase, current: Phase): boolean {
  return entry === current || stageForPhase(entry) === stageForPhase(current);
}

export function badgeText(count: number | undefined): string | undefined {
  if (!count || count <= 0) return undefined;
  return count > 99 ? "99" : String(count);
}

// The name of the screen each phase shows. Screens that are not built yet show a placeholder
// naming it.
const SCREEN_OF_PHASE: Record<Phase, string> = {
  home: "Home", configure: "Settings", connect: "Sources", profile: "Profile", quality: "Quality",
  contracts: "Contracts", wrangle: "Pipeline editor", publish: "Build", govern: "Govern", model: "Catalog",
  graph: "Catalog lineage", monitor: "Monitor", agent_controls: "Decisions", pipelines: "Pipelines",
  agent: "Agent", dashboards: "Dashboards", query: "Ask", snapshot_lab: "Snapshots",
  unstructured: "Unstructured", sql_lab: "SQL Lab",
};

export function screenName(phase: Phase): string {
  return SCREEN_OF_PHASE[phase];
}

// What a screen says when no table is mounted and the catalog is empty.
const EMPTY_STATE: Partial<Record<Phase, string>> = {
  connect: "Add a source to start using your data.",
  model: "No tables yet. Connect data first.",
  query: "No data yet. Connect a source, then ask a question.",
  dashboards: "No data yet. Connect a source, then build a dashboard.",
  monitor: "No runs yet. Connect data and run something to see health here.",
  agent_controls: "No decisions yet. Varnoth will ask for review when an action needs approval.",
};

// The screens whose empty state the frame draws above them, by the phase whose text each shows
// (the rail's Dashboards is "publish"); Ask draws its own, the Catalog has its own empty listing.
const FRAMED_EMPTY_STATE: Partial<Record<Phase, Phase>> = {
  connect: "connect", dashboards: "dashboards", publish: "dashboards", monitor: "monitor", agent_controls: "agent_controls",
};

export function framedEmptyState(phase: Phase): Phase | null {
  return FRAMED_EMPTY_STATE[phase] ?? null;
}

export function emptyStateText(phase: Phase): string {
  return EMPTY_STATE[phase] ?? "No data yet. Connect a source to continue.";
}
