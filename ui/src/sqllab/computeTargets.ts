// Compute targets for the notebook: which kinds exist for SQL and for Python cells, how a choice
// is remembered, and what each settings dialog sends. Passwords and keys never leave memory.
import { readJson, readText, removeText, STORAGE_KEYS, writeJson } from "../prefs/storage";
import type { ActiveSession } from "../startup/startupReads";

export type CellLanguage = "sql" | "python";

export interface ComputeTarget {
  kind: string;
  label: string;
  config?: Record<string, string>;
}

interface TargetKind {
  kind: string;
  label: string;
  note?: string;
}

export const SQL_TARGETS: readonly TargetKind[] = [
  { kind: "local", label: "local files through the embedded engine" },
  { kind: "postgres", label: "PostgreSQL" },
  { kind: "redshift", label: "Redshift" },
  { kind: "bigquery", label: "BigQuery" },
  { kind: "trino", label: "Trino / HDFS" },
  { kind: "customer_sql_warehouse", label: "Customer SQL warehouse", note: "Warehouse endpoint (queries use mounted engine until dispatch)" },
];

const SHADOW = "Shadow local validation until remote executor";
export const PYTHON_TARGETS: readonly TargetKind[] = [
  { kind: "local", label: "Local Python" },
  { kind: "glue", label: "AWS Glue" },
  { kind: "emr", label: "AWS EMR Serverless" },
  { kind: "dataproc", label: "GCP Dataproc" },
  { kind: "customer_python", label: "Customer Python", note: SHADOW },
  { kind: "customer_pyspark", label: "Customer PySpark", note: SHADOW },
  { kind: "customer_kubernetes", label: "Customer Kubernetes", note: SHADOW },
  { kind: "customer_hdfs", label: "Customer HDFS (read-only)", note: "Read-only nameservice / discovery" },
];

export const TARGET_GROUPS: readonly { title: string; language: CellLanguage; kinds: readonly TargetKind[] }[] = [
  { title: "SQL compute", language: "sql", kinds: SQL_TARGETS },
  { title: "Python / Custom compute", language: "python", kinds: PYTHON_TARGETS },
];

export const REMOTE_JOB_KINDS = ["glue", "emr", "dataproc"] as const;
export type RemoteJobKind = (typeof REMOTE_JOB_KINDS)[number];
export const isRemoteJobKind = (kind: string): kind is RemoteJobKind => (REMOTE_JOB_KINDS as readonly string[]).includes(kind);
export const isCustomerKind = (kind: string) => kind.startsWith("customer_");

const LOCAL: ComputeTarget = { kind: "local", label: "local" };

export function targetLabel(kind: string): string {
  return [...SQL_TARGETS, ...PYTHON_TARGETS].find((t) => t.kind === kind && t.kind !== "local")?.label ?? kind;
}

// Kinds whose dialog installs an engine of their own, which then answers every SQL cell.
const ENGINE_KINDS = new Set(["postgres", "redshift", "bigquery", "trino"]);

// The target whose dialog installed an engine last, with the session epoch that install left.
// Kept beside the frame's record, which outlives the notebook: leaving the tab and coming back
// still knows which target the cells run on.
let installed: { target: ComputeTarget; epoch: number } | null = null;

export function noteInstall(target: ComputeTarget, epoch: number | null): void {
  installed = epoch === null ? null : { target, epoch };
}

// The SQL target the cells really run on, by the frame's record: the one whose dialog installed
// the record's engine (same epoch), else "local" while the embedded engine over files answers,
// else none (an activated connection, a Test).
export function runningSqlTarget(session: ActiveSession | null): ComputeTarget | null {
  if (!session) return null;
  if (installed && session.epoch === installed.epoch) return installed.target;
  return session.engineKind === "local_filesystem" ? LOCAL : null;
}

// Choosing a kind: "local" is taken at once; a kind with its own engine is taken at once only
// while that engine answers, else its dialog opens with the known settings (never a password);
// any other kind needs its settings once.
export function choose(kind: string, known: ComputeTarget | null, running: ComputeTarget | null): { target: ComputeTarget } | { dialog: string; initial?: Record<string, string> } {
  if (kind === "local") return { target: LOCAL };
  if (ENGINE_KINDS.has(kind)) {
    if (running?.kind === kind) return { target: running };
    const initial = known?.kind === kind ? known.config : undefined;
    return initial ? { dialog: kind, initial } : { dialog: kind };
  }
  if (known?.kind === kind && known.config) return { target: known };
  return { dialog: kind };
}

// Settings keys that hold secrets and so are never remembered.
const SECRET_KEYS = new Set(["password", "saKeyJson", "serviceAccountKey", "bearerToken"]);

// One stored choice, the compute target last chosen for SQL and notebook runs alike.
function storedTarget(config: Record<string, string> | undefined, kind: string) {
  const kept = config ? Object.fromEntries(Object.entries(config).filter(([k]) => !SECRET_KEYS.has(k))) : undefined;
  return { kind, ...(kept ? { config: kept } : {}) };
}

export function rememberTarget(target: ComputeTarget): void {
  writeJson(STORAGE_KEYS.computeTarget, storedTarget(target.config, target.kind));
}

// Earlier versions kept one choice per cell language; the SQL one, else the Python one, moves to
// the single key once, so no stored choice is lost.
const OLD_TARGET_KEYS = ["zolan_byoc_compute_target_sql", "zolan_byoc_compute_target_python"] as const;
function moveOldTarget(): void {
  if (readText(STORAGE_KEYS.computeTarget) !== null) return;
  for (const key of OLD_TARGET_KEYS) {
    const old = readJson<Partial<ComputeTarget> | null>(key, null);
    if (!old || typeof old.kind !== "string") continue;
    const config = old.config && typeof old.config === "object" ? (old.config as Record<string, string>) : undefined;
    writeJson(STORAGE_KEYS.computeTarget, storedTarget(config, old.kind));
    removeText(key);
    return;
  }
}

// The remembered choice, when its kind is offered for this language; else local.
export function restoreTarget(language: CellLanguage): ComputeTarget {
  moveOldTarget();
  const stored = readJson<Partial<ComputeTarget> | null>(STORAGE_KEYS.computeTarget, null);
  const offered = (language === "sql" ? SQL_TARGETS : PYTHON_TARGETS).some((t) => t.kind === stored?.kind);
  if (!stored || !offered || typeof stored.kind !== "string" || stored.kind === "local") return LOCAL;
  const config = stored.config && typeof stored.config === "object" ? (stored.config as Record<string, string>) : undefined;
  return { kind: stored.kind, label: targetLabel(stored.kind), ...(config ? { config } : {}) };
}

// Plain-text fallback is only acceptable when the database is on this machine.
export function isLoopbackHost(host: string): boolean {
  const h = host.trim().toLowerCase().replace(/^\[|\]$/g, "");
  return h === "localhost" || h === "::1" || /^127(\.\d{1,3}){3}$/.test(h);
}

export interface DialogField {
  key: string;
  label: string;
  initial?: string;
  secret?: boolean;
  multiline?: boolean;
  required?: boolean;
  placeholder?: string;
}

export interface DialogSpec {
  title: string;
  fields: DialogField[];
  note?: string;
  confirm: string;
}

const CUSTOMER_TITLES: Record<string, string> = {
  customer_python: "Customer Python executor",
  customer_pyspark: "Customer PySpark / Spark Connect",
  customer_kubernetes: "Customer Kubernetes",
  customer_sql_warehouse: "Customer SQL warehouse",
  customer_hdfs: "Customer HDFS (read-only)",
};

function customerDialog(kind: string): DialogSpec {
  const endpoint =
    kind === "customer_hdfs" ? "Namenode / nameservice URI"
    : kind === "customer_sql_warehouse" ? "Warehouse JDBC URL or host"
    : kind === "customer_kubernetes" ? "API server base URL"
    : "Executor endpoint";
  const fields: DialogField[] = [{ key: "endpoint", label: endpoint, required: true }];
  if (kind === "customer_kubernetes") fields.push({ key: "namespace", label: "Namespace" });
  if (kind === "customer_pyspark") fields.push({ key: "namespace", label: "Queue / session (optional)" });
  fields.push({ key: "authRef", label: "Auth reference (optional)", placeholder: "Vault path, workload identity, or secret name" });
  fields.push({ key: "notes", label: "Notes", multiline: true });
  return {
    title: CUSTOMER_TITLES[kind] ?? "Customer executor",
    fields,
    confirm: "Save",
    note: kind === "customer_hdfs" ? "Contract: read-only access for discovery and lineage; writes stay on managed lakehouse paths." : undefined,
  };
}

export function dialogFor(kind: string): DialogSpec {
  switch (kind) {
    case "postgres":
    case "redshift":
      return {
        title: kind === "postgres" ? "Connect to PostgreSQL" : "Connect to Redshift",
        confirm: "Connect",
        fields: [
          kind === "postgres" ? { key: "host", label: "Host", initial: "localhost" } : { key: "host", label: "Cluster endpoint" },
          { key: "port", label: "Port", initial: kind === "postgres" ? "5432" : "5439" },
          { key: "database", label: "Database" },
          { key: "username", label: "Username" },
          { key: "password", label: "Password", secret: true },
        ],
      };
    case "bigquery":
      return {
        title: "Connect to BigQuery",
        confirm: "Connect",
        fields: [
          { key: "projectId", label: "Project ID" },
          { key: "datasetId", label: "Dataset ID" },
          { key: "serviceAccountKey", label: "Service account key (JSON)", secret: true, multiline: true },
        ],
      };
    case "trino":
      return {
        title: "Connect to Trino / HDFS",
        confirm: "Connect",
        fields: [
          { key: "host", label: "Host", initial: "localhost" },
          { key: "port", label: "Port", initial: "8080" },
          { key: "catalog", label: "Catalog", initial: "hive" },
          { key: "schema", label: "Schema", initial: "default" },
          { key: "username", label: "User", initial: "admin" },
        ],
      };
    case "glue":
      return { title: "AWS Glue — configure", confirm: "Save", fields: [{ key: "region", label: "AWS Region", initial: "us-east-1" }, { key: "jobName", label: "Glue Job Name" }, { key: "roleArn", label: "IAM Role ARN" }] };
    case "emr":
      return { title: "AWS EMR Serverless — configure", confirm: "Save", fields: [{ key: "region", label: "AWS Region", initial: "us-east-1" }, { key: "appId", label: "Application ID" }, { key: "roleArn", label: "IAM Role ARN" }] };
    case "dataproc":
      return {
        title: "GCP Dataproc — configure",
        confirm: "Save",
        fields: [
          { key: "project", label: "GCP Project ID" },
          { key: "region", label: "Region", initial: "us-central1" },
          { key: "cluster", label: "Cluster Name" },
          { key: "saKeyJson", label: "Service Account Key (JSON)", secret: true, multiline: true },
        ],
      };
    default:
      return customerDialog(kind);
  }
}

// A dialog's first values: each field's remembered setting, else its default; a secret starts blank.
export function dialogValues(spec: DialogSpec, remembered?: Record<string, string>): Record<string, string> {
  return Object.fromEntries(spec.fields.map((f) => [f.key, (!f.secret && remembered?.[f.key]) || f.initial || ""]));
}

const pick = (values: Record<string, string>, keys: string[]) => Object.fromEntries(keys.map((k) => [k, values[k] ?? ""]));

const PORT_ERROR = "Port must be a whole number between 1 and 65535.";
const portOf = (values: Record<string, string>): number | null => {
  const port = Number(values.port);
  return Number.isInteger(port) && port > 0 && port <= 65535 ? port : null;
};

// What confirming a dialog does: an optional configure command, and the settings kept with the
// target (the Dataproc key among them, held in memory only; see rememberTarget).
export function confirmDialog(kind: string, values: Record<string, string>): { command?: { name: string; args: Record<string, unknown> }; config: Record<string, string> } | { error: string } {
  switch (kind) {
    case "postgres":
    case "redshift": {
      const port = portOf(values);
      if (port === null) return { error: PORT_ERROR };
      const host = (values.host ?? "").trim();
      const sslMode = kind === "postgres" && isLoopbackHost(host) ? "prefer" : "require";
      return {
        command: {
          name: kind === "postgres" ? "configure_postgres_engine" : "configure_redshift_engine",
          args: { host, port, database: values.database ?? "", username: values.username ?? "", password: values.password ?? "", sslMode },
        },
        config: { ...pick(values, ["database", "username"]), host, port: String(port) },
      };
    }
    case "bigquery":
      return {
        command: { name: "configure_bigquery_engine", args: pick(values, ["projectId", "datasetId", "serviceAccountKey"]) },
        config: pick(values, ["projectId", "datasetId"]),
      };
    case "trino": {
      const port = portOf(values);
      if (port === null) return { error: PORT_ERROR };
      return {
        command: { name: "configure_trino_engine", args: { ...pick(values, ["host", "catalog", "schema", "username"]), port, password: "" } },
        config: { ...pick(values, ["host", "catalog", "schema"]), port: String(port) },
      };
    }
    case "glue":
      return { config: pick(values, ["region", "jobName", "roleArn"]) };
    case "emr":
      return { config: pick(values, ["region", "appId", "roleArn"]) };
    case "dataproc":
      return { config: pick(values, ["project", "region", "cluster", "saKeyJson"]) };
    default: {
      const endpoint = (values.endpoint ?? "").trim();
      if (!endpoint) return { error: "An endpoint is required." };
      const trim = (k: string) => (values[k] ?? "").trim();
      return { config: { endpoint, namespace: trim("namespace"), authRef: trim("authRef"), notes: trim("notes"), readOnly: kind === "customer_hdfs" ? "true" : "false" } };
    }
  }
}
