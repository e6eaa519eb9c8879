// The connection manager's rows: their order, the provider chip, the summary of the public
// configuration and the "used … ago" text.
import { activeConnection } from "./activeConnection";
import { noteProfilesChanged } from "./profileChanges";

export interface ConnectionProfile {
  profile_key: string;
  workspace_id?: string;
  label: string;
  provider: string;
  public_config_json: string;
  has_secret: boolean | number;
  last_used_at?: string | null;
  updated_at?: string | null;
}


// The commands of profiles and their secrets address the active workspace unless told which.
export const inWorkspace = (workspaceId: string | null | undefined, args: Record<string, unknown>) => (workspaceId ? { ...args, workspaceId } : args);

export function asProfiles(answer: unknown): ConnectionProfile[] {
  return Array.isArray(answer) ? answer.filter((p): p is ConnectionProfile => !!p && typeof (p as ConnectionProfile).profile_key === "string") : [];
}

export const hasSecret = (p: ConnectionProfile) => p.has_secret === true || p.has_secret === 1;

export function publicConfigOf(p: ConnectionProfile): Record<string, unknown> {
  try {
    const v = JSON.parse(p.public_config_json);
    return v && typeof v === "object" && !Array.isArray(v) ? (v as Record<string, unknown>) : {};
  } catch {
    return {};
  }
}

// Times without a zone are the back end's UTC times.
export function parseTime(text: string | null | undefined): number | null {
  if (!text) return null;
  const zoned = /(Z|[+-]\d\d:?\d\d)$/i.test(text.trim());
  const ms = Date.parse(zoned ? text : `${text.trim().replace(" ", "T")}Z`);
  return Number.isFinite(ms) ? ms : null;
}

// The active profile first, then by last use (else last update), newest first.
export function orderProfiles(profiles: ConnectionProfile[], activeKey: string | null): ConnectionProfile[] {
  const when = (p: ConnectionProfile) => parseTime(p.last_used_at) ?? parseTime(p.updated_at) ?? 0;
  return [...profiles].sort((a, b) => Number(b.profile_key === activeKey) - Number(a.profile_key === activeKey) || when(b) - when(a));
}

const CHIPS: Record<string, string> = {
  postgres: "PostgreSQL",
  redshift: "Redshift",
  bigquery: "BigQuery",
  trino: "Trino",
  mongodb: "MongoDB",
  lakehouse_aws: "AWS S3",
  lakehouse_gcp: "GCS",
  rest_json: "REST JSON",
  local: "Local",
  local_stub: "Local",
};
export const providerChip = (provider: string) => CHIPS[provider] ?? provider;

export function configSummary(p: ConnectionProfile): string {
  const c = publicConfigOf(p);
  const s = (...keys: string[]) => {
    for (const k of keys) if (c[k] !== undefined && c[k] !== null && c[k] !== "") return String(c[k]);
    return "";
  };
  switch (p.provider) {
    case "postgres":
    case "redshift":
      return `${s("host")}:${s("port")} / ${s("database")}`;
    case "bigquery":
      return `${s("projectId", "project_id")} / ${s("datasetId", "dataset")}`;
    case "trino":
      return `${s("host")}:${s("port")} · ${s("trinoCatalog", "catalog")}.${s("trinoSchema", "schema")}`;
    case "mongodb":
      return s("mongoDatabase", "database");
    case "lakehouse_aws":
    case "lakehouse_gcp":
      return s("bucketUri", "bucket");
    case "rest_json":
      return s("restUrl", "url");
    case "local":
    case "local_stub":
      return s("path", "directory");
    default:
      return "";
  }
}

export function usedAgo(lastUsed: string | null | undefined, now: number): string {
  const at = parseTime(lastUsed);
  if (at === null) return "used never";
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return "used just now";
  if (minutes < 60) return `used ${minutes}m ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `used ${hours}h ago`;
  const days = Math.floor(hours / 24);
  if (days < 14) return `used ${days}d ago`;
  return `used ${new Date(at).toLocaleDateString()}`;
}

// Providers whose secret can be re-read from the machine's own cloud credentials.
export const ROTATABLE = new Set(["lakehouse_aws", "lakehouse_gcp", "bigquery"]);

export interface DependentDataset {
  id: string;
  name: string;
  layer: string;
}

// Dataset rows come in camelCase from the back end.
export function dependentsOf(report: unknown): DependentDataset[] {
  const list = (report as { dependent_datasets?: unknown } | null)?.dependent_datasets;
  if (!Array.isArray(list)) return [];
  return list.map((d: Record<string, unknown>) => ({ id: String(d.datasetId ?? d.dataset_id ?? ""), name: String(d.name ?? ""), layer: String(d.layer ?? "") }));
}

export const orphanWarning = (n: number) => `${n} catalog dataset${n === 1 ? "" : "s"} will be orphaned if you remove this connection.`;

// Renaming re-registers the profile under the same key, provider, configuration and secret flag;
// a blank or unchanged name does nothing. The active connection's new name shows at once in the
// chip and the status bar. Answers whether the name changed.
export async function renameProfile(call: (name: string, args: Record<string, unknown>) => Promise<unknown>, p: ConnectionProfile, text: string, workspaceId: string | null): Promise<boolean> {
  const label = text.trim();
  if (!label || label === p.label) return false;
  await call("register_connection_profile", { workspaceId: p.workspace_id ?? workspaceId, profileKey: p.profile_key, label, provider: p.provider, publicConfigJson: p.public_config_json, hasSecret: hasSecret(p) });
  activeConnection.relabel(p.profile_key, label);
  noteProfilesChanged();
  return true;
}
