// The run-target editor: kinds, their configuration fields, the derived id and the rules that
// keep stored secrets out of the page.
import { jsonObject } from "../common/jsonObject";
import { slug } from "../common/ids";

export interface RunTargetRow {
  run_target_id: string;
  kind: string;
  name: string;
  config_json: string;
  updated_at?: string | number | null;
}

export interface KindInfo {
  kind: string;
  label: string;
  blurb: string;
}

// The local-files engine's kind.
export const LOCAL_FILES_KIND = "local_filesystem";

export const RUN_TARGET_KINDS: KindInfo[] = [
  { kind: "local", label: "Local DuckDB", blurb: "In-process — good for dev and small datasets" },
  { kind: "local_stub", label: "Local Machine", blurb: "Runs on this machine: SQL on the embedded DuckDB engine, Python and PySpark on the system's Python." },
  { kind: LOCAL_FILES_KIND, label: "Local DuckDB (files)", blurb: "Runs SQL against CSV/Parquet/JSON files in a directory." },
  { kind: "aws_glue", label: "AWS Glue", blurb: "Managed Spark — serverless on AWS" },
  { kind: "aws_emr_serverless", label: "Amazon EMR Serverless", blurb: "Spark on EC2 — for heavier workloads" },
  { kind: "gcp_dataproc", label: "GCP Dataproc", blurb: "Spark on GCP — serverless batches" },
  { kind: "trino", label: "Trino", blurb: "Federated query engine" },
  { kind: "gcp_bigquery", label: "BigQuery", blurb: "Warehouse-native execution" },
  { kind: "custom", label: "Custom executor", blurb: "BYOC — provide your own entrypoint" },
];

export function runTargetKind(kind: string): KindInfo {
  return RUN_TARGET_KINDS.find((k) => k.kind === kind) ?? { kind, label: kind, blurb: "Custom run target" };
}

export interface ConfigField {
  key: string;
  label: string;
  placeholder?: string;
  required?: boolean;
  secret?: boolean;
}

const REGION = (placeholder: string): ConfigField => ({ key: "region", label: "Region", placeholder, required: true });
const SA_KEY: ConfigField = { key: "service_account_key_json", label: "Service Account Key JSON (optional — uses GOOGLE_APPLICATION_CREDENTIALS env if blank)", secret: true };

export const SECRET_KEYS = ["secret_access_key", "service_account_key_json"];

export const CONFIG_FIELDS: Record<string, ConfigField[]> = {
  local: [],
  local_stub: [],
  aws_glue: [REGION("us-east-1"), { key: "job_name", label: "Glue Job Name", placeholder: "my-glue-job", required: true }],
  aws_emr_serverless: [
    REGION("us-east-1"),
    { key: "application_id", label: "Application ID", required: true },
    { key: "execution_role_arn", label: "Execution Role ARN", required: true },
    { key: "s3_staging_bucket", label: "S3 Staging Bucket (for compiled scripts)", placeholder: "my-staging-bucket", required: true },
    { key: "access_key_id", label: "Access Key ID (optional — uses AWS_ACCESS_KEY_ID env if blank)" },
    { key: "secret_access_key", label: "Secret Access Key (optional — uses AWS_SECRET_ACCESS_KEY env if blank)", secret: true },
  ],
  gcp_dataproc: [
    { key: "project_id", label: "GCP Project ID", placeholder: "my-project-123", required: true },
    REGION("us-central1"),
    { key: "staging_bucket", label: "GCS Staging Bucket (for compiled scripts)", placeholder: "my-staging-bucket", required: true },
    SA_KEY,
  ],
  trino: [
    { key: "host", label: "Trino host", required: true },
    { key: "port", label: "Port", placeholder: "443" },
    { key: "catalog", label: "Default catalog", placeholder: "hive" },
  ],
  // The BigQuery run target reads `dataset_id`, so the form writes that key.
  gcp_bigquery: [{ key: "project_id", label: "GCP Project ID", placeholder: "my-project-123", required: true }, { key: "dataset_id", label: "Dataset (optional)", placeholder: "analytics" }, SA_KEY],
  custom: [{ key: "entrypoint", label: "Entrypoint URL", required: true }],
};

// Kinds without a form are edited as raw JSON only.
export const hasForm = (kind: string) => (CONFIG_FIELDS[kind]?.length ?? 0) > 0;

export function configFromFields(values: Record<string, string>): string {
  const config: Record<string, unknown> = { configured: true };
  for (const [k, v] of Object.entries(values)) if (v.trim()) config[k] = v.trim();
  return JSON.stringify(config, null, 2);
}

export const MASK = "********";

// The stored configuration as the editor starts from it: text values in the fields, the JSON
// re-printed; secrets are never put in either (the JSON shows them masked).
export function editStart(row: RunTargetRow): { fields: Record<string, string>; json: string } {
  const config = jsonObject(row.config_json);
  if (!config) return { fields: {}, json: row.config_json };
  const fields: Record<string, string> = {};
  const shown: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(config)) {
    const secret = SECRET_KEYS.includes(k);
    shown[k] = secret && v !== "" && v !== null ? MASK : v;
    if (typeof v === "string" && !secret) fields[k] = v;
  }
  return { fields, json: JSON.stringify(shown, null, 2) };
}

// The configuration sent when saving an edit: a secret left empty or still masked is left out,
// so the back end keeps the stored value.
export function configToSave(json: string): string | null {
  const config = jsonObject(json);
  if (!config) return null;
  for (const k of SECRET_KEYS) if (config[k] === "" || config[k] === MASK || config[k] === null) delete config[k];
  return JSON.stringify(config);
}

export function derivedTargetId(name: string, kind: string, now: number): string {
  return slug(name) || `${kind}_${now.toString(36)}`;
}

const SUMMARY_KEYS = ["region", "project_id", "application_id", "job_name", "s3_staging_bucket", "staging_bucket", "workgroup", "entrypoint"];

export function configSummary(configJson: string): string {
  const config = jsonObject(configJson);
  if (!config) return "—";
  const values = SUMMARY_KEYS.filter((k) => config[k] !== undefined && config[k] !== null && config[k] !== "").map((k) => String(config[k]));
  return values.length ? values.join(" · ") : Object.keys(config).slice(0, 3).join(" · ") || "—";
}
