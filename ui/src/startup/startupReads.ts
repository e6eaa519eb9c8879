// The frame's reads at start (the application preferences load through their own store): all in
// parallel, each failure tolerated (it leaves its value empty
// and logs a background-invoke line). The last saved connection with a stored secret reconnects
// by itself, and the dashboard result cache is cleared.
import { asRows } from "../home/homeData";

type Row = Record<string, unknown>;
export type Call = (name: string, args?: Record<string, unknown>) => Promise<unknown>;

export interface ActiveSession {
  profileKey: string | null;
  label: string | null;
  tables: string[];
  schemaSignature: string | null;
}

export const NO_SESSION: ActiveSession = { profileKey: null, label: null, tables: [], schemaSignature: null };

export interface SyncState {
  origin: unknown;
  summary: unknown;
  conflicts: Row[];
  auditLog: Row[];
}

export interface StartupData {
  session: ActiveSession;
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
  };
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

function tolerant(call: Call, log: (message: string, error: unknown) => void): Call {
  return (name, args) =>
    call(name, args).catch((error) => {
      log("[App] background invoke failed:", error);
      return undefined;
    });
}

// Reconnects the first profile with a stored secret; its tables become the mounted tables and the
// session is read again.
async function reconnect(call: Call, current: ActiveSession): Promise<ActiveSession> {
  const key = reconnectCandidate(asRows(await call("list_connection_profiles")));
  if (!key) return current;
  const activated = await call("activate_profile", { profileKey: key });
  if (!isRow(activated)) return current;
  const reread = parseAnalyticalSession(await call("get_analytical_session"));
  const tables = Array.isArray(activated.tables) ? activated.tables.filter((t): t is string => typeof t === "string") : reread.tables;
  return { ...reread, profileKey: reread.profileKey ?? key, label: reread.label ?? text(activated.label), tables };
}

export async function loadStartup(rawCall: Call, log: (message: string, error: unknown) => void = console.warn): Promise<StartupData> {
  const call = tolerant(rawCall, log);
  const sessionRead = call("get_analytical_session").then(parseAnalyticalSession);
  const [session, catalog, connectors, sinks, ingest, published, rules, origin, summary, conflicts, audit, prefs, styles, llm] = await Promise.all([
    sessionRead.then((s) => reconnect(call, s)),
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
    session,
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
