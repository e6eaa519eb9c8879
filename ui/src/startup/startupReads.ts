// The frame's reads at start (the application preferences load through their own store, the
// active engine through its record's `startEngine`): all in parallel, each failure tolerated (it
// leaves its value empty and logs a background-invoke line), and the dashboard result cache is
// cleared.
import { asRows } from "../home/homeData";

type Row = Record<string, unknown>;
export type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface ActiveSession {
  profileKey: string | null;
  label: string | null;
  tables: string[];
  schemaSignature: string | null;
  // The analytical session's epoch, sent with every query job so SQL written for one engine never
  // runs on another; null when the session could not be read.
  epoch: number | null;
  // The kind of engine the session names ("local_filesystem", "postgresql", …), null when none.
  engineKind: string | null;
}

export const NO_SESSION: ActiveSession = { profileKey: null, label: null, tables: [], schemaSignature: null, epoch: null, engineKind: null };

export interface SyncState {
  origin: unknown;
  summary: unknown;
  conflicts: Row[];
  auditLog: Row[];
}

export interface StartupData {
  catalogDatasets: Row[];
  connectors: Row[];
  sinkProfiles: Row[];
  defaultSink: Row | null;
  ingestRegistrations: Row[];
  publishedAssets: Row[];
  dqRuleCount: number;
  sync: SyncState;
  traceDisclosure: boolean | null;
  styleProfiles: Row[];
  modelUsable: boolean;
}

const text = (v: unknown): string | null => (typeof v === "string" && v !== "" ? v : null);
const isRow = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);

export function parseAnalyticalSession(value: unknown): ActiveSession {
  if (!isRow(value)) return NO_SESSION;
  return {
    profileKey: text(value.activeProfileKey),
    label: text(value.activeLabel),
    tables: Array.isArray(value.tableNames) ? value.tableNames.filter((t): t is string => typeof t === "string") : [],
    schemaSignature: text(value.schemaSignature),
    epoch: typeof value.epoch === "number" && Number.isSafeInteger(value.epoch) && value.epoch >= 0 ? value.epoch : null,
    engineKind: text(value.engineKind),
  };
}

// Who installed the engine. The analytical session records a profile's key and label only on
// `activate_profile`; a configure command leaves the last activated profile's there, so after one
// the caller's own key (a Connect's profile key, else none) and label stand.
export type EngineOrigin =
  | { via: "activation"; profileKey: string; label?: string | null }
  | { via: "configure"; profileKey: string | null; label: string | null };

const tableList = (answer: unknown): string[] => {
  const tables = Array.isArray(answer) ? answer : isRow(answer) ? answer.tables : null;
  return Array.isArray(tables) ? tables.filter((t): t is string => typeof t === "string") : [];
};

// The frame's record after an install: the session read afterwards, named by the install's origin;
// the install's own answer (a configure command's table names, an activation's record) fills the
// tables when the session lists none.
export function describeInstall(session: ActiveSession, origin: EngineOrigin, answer: unknown): ActiveSession {
  const tables = session.tables.length ? session.tables : tableList(answer);
  if (origin.via === "configure") return { ...session, profileKey: origin.profileKey, label: origin.label, tables };
  const answered = isRow(answer) ? text(answer.label) : null;
  return { ...session, profileKey: session.profileKey ?? origin.profileKey, label: session.label ?? answered ?? origin.label ?? null, tables };
}

// The first saved profile with a stored secret.
export function reconnectCandidate(profiles: Row[]): string | null {
  const hit = profiles.find((p) => (p.has_secret === true || p.has_secret === 1) && text(p.profile_key));
  return hit ? String(hit.profile_key) : null;
}

// The first with a non-zero `isDefault`, else the first.
export function defaultSinkProfile<T extends { isDefault?: unknown }>(sinks: T[]): T | null {
  return sinks.find((s) => s.isDefault !== undefined && s.isDefault !== null && s.isDefault !== 0 && s.isDefault !== false) ?? sinks[0] ?? null;
}

// The "nl_sql_trace_disclosure" preference's `show`, or null when it is not stored.
export function traceDisclosure(preferences: Row[]): boolean | null {
  const row = preferences.find((p) => p.name === "nl_sql_trace_disclosure");
  if (!row) return null;
  try {
    const payload = typeof row.payload === "string" ? JSON.parse(row.payload) : row.payload;
    return isRow(payload) ? payload.show === true : null;
  } catch {
    return null;
  }
}

// A model is usable when the provider is set and: "local_embedded" has a model or a base URL,
// "ollama" a model, any other provider a model and a key. The page is told only whether a key is
// stored, never the key itself.
export function modelUsable(config: unknown): boolean {
  if (!isRow(config)) return false;
  const provider = text(config.provider);
  const model = text(config.model);
  if (!provider) return false;
  if (provider === "local_embedded") return !!model || !!text(config.base_url);
  if (provider === "ollama") return !!model;
  const hasKey = config.has_api_key === true || !!text(config.api_key);
  return !!model && hasKey;
}

// A call whose failure is logged and answers undefined.
export function tolerant(call: Call, log: (message: string, error: unknown) => void): Call {
  return (name, args) =>
    call(name, args).catch((error) => {
      log("[App] background invoke failed:", error);
      return undefined;
    });
}

export async function loadStartup(rawCall: Call, log: (message: string, error: unknown) => void = console.warn): Promise<StartupData> {
  const call = tolerant(rawCall, log);
  const [catalog, connectors, sinks, ingest, published, rules, origin, summary, conflicts, audit, prefs, styles, llm] = await Promise.all([
    call("list_catalog_datasets", { limit: 300 }),
    call("list_connectors"),
    call("list_sink_profiles", { limit: 300 }),
    call("list_ingest_registrations", { limit: 300 }),
    call("list_published_assets", { limit: 300 }),
    call("list_dq_rules", { limit: 400 }),
    call("get_sync_remote_origin"),
    call("get_sync_status_summary"),
    call("list_sync_conflicts", { limit: 100 }),
    call("list_sync_audit_log", { limit: 40 }),
    call("list_workspace_preferences"),
    call("list_style_profiles"),
    call("get_llm_config"),
    call("clear_dashboard_widget_result_cache"),
  ]);
  const sinkProfiles = asRows(sinks);
  return {
    catalogDatasets: asRows(catalog),
    connectors: asRows(connectors),
    sinkProfiles,
    defaultSink: defaultSinkProfile(sinkProfiles),
    ingestRegistrations: asRows(ingest),
    publishedAssets: asRows(published),
    dqRuleCount: asRows(rules).length,
    sync: { origin: origin ?? null, summary: summary ?? null, conflicts: asRows(conflicts), auditLog: asRows(audit) },
    traceDisclosure: traceDisclosure(asRows(prefs)),
    styleProfiles: asRows(styles),
    modelUsable: modelUsable(llm),
  };
}
