// The quick connection dialog's form: its defaults, the checks made before any call, the
// configure command for each provider, the public configuration and the secret payload.
import { withoutUserinfo } from "./profileKeys";

export type Provider = "postgres" | "redshift" | "bigquery" | "trino" | "mongodb" | "lakehouse_aws" | "lakehouse_gcp" | "rest_json";

export interface QuickForm {
  provider: Provider;
  host: string;
  port: number;
  database: string;
  username: string;
  sslMode: "require" | "verify-full" | "disable";
  projectId: string;
  datasetId: string;
  bucketUri: string;
  awsRegion: string;
  mongoDatabase: string;
  trinoCatalog: string;
  trinoSchema: string;
  restUrl: string;
  restJsonPointer: string;
  restTableName: string;
}

export interface QuickSecrets {
  password: string;
  serviceAccountKey: string;
  gcpKey: string;
  awsAccessKey: string;
  awsSecretKey: string;
  mongoUri: string;
  trinoUser: string;
  trinoPassword: string;
  restBearer: string;
  restExtraHeaders: string;
}

export const DEFAULT_FORM: QuickForm = {
  provider: "postgres",
  host: "localhost",
  port: 5432,
  database: "",
  username: "",
  sslMode: "require",
  projectId: "",
  datasetId: "",
  bucketUri: "",
  awsRegion: "",
  mongoDatabase: "",
  trinoCatalog: "hive",
  trinoSchema: "default",
  restUrl: "",
  restJsonPointer: "",
  restTableName: "api_dataset",
};

export const EMPTY_SECRETS: QuickSecrets = {
  password: "",
  serviceAccountKey: "",
  gcpKey: "",
  awsAccessKey: "",
  awsSecretKey: "",
  mongoUri: "",
  trinoUser: "",
  trinoPassword: "",
  restBearer: "",
  restExtraHeaders: "",
};

export const DEFAULT_MONGO_URI = "mongodb://localhost:27017";

export const SSL_MODES: [QuickForm["sslMode"], string][] = [
  ["require", "Require (Recommended for AWS/GCP)"],
  ["verify-full", "Verify full (checks the server certificate and name)"],
  ["disable", "Disable (Local dev only)"],
];

// The secrets each provider asks for; only these are sent or stored.
export const PROVIDER_SECRETS: Record<Provider, (keyof QuickSecrets)[]> = {
  postgres: ["password"],
  redshift: ["password"],
  bigquery: ["serviceAccountKey"],
  trino: ["trinoUser", "trinoPassword"],
  mongodb: ["mongoUri"],
  lakehouse_aws: ["awsAccessKey", "awsSecretKey"],
  lakehouse_gcp: ["gcpKey"],
  rest_json: ["restBearer", "restExtraHeaders"],
};

// Secrets that also name the connection: the Trino user is kept with the secret, and is the
// form's username too, so that each user of a catalog gets a profile and keychain entry of their own.
const NAMES_THE_CONNECTION: Partial<Record<keyof QuickSecrets, keyof QuickForm>> = { trinoUser: "username" };

export function formWithSecret(f: QuickForm, field: keyof QuickSecrets, value: string): QuickForm {
  const named = NAMES_THE_CONNECTION[field];
  return named ? { ...f, [named]: value } : f;
}

// Refused before any command is called.
export function formError(f: QuickForm): string | null {
  const uri = f.bucketUri.trim();
  if (f.provider === "lakehouse_aws" && !uri.startsWith("s3://")) return "Bucket URI must start with s3:// (e.g. s3://my-bucket/prefix)";
  if (f.provider === "lakehouse_gcp" && !(uri.startsWith("gs://") || uri.startsWith("gcs://"))) return "Bucket URI must start with gs:// (e.g. gs://my-bucket/prefix)";
  return null;
}

const orNull = (s: string) => (s.trim() ? s : null);

export function configureCall(f: QuickForm, s: QuickSecrets): [string, Record<string, unknown>] {
  switch (f.provider) {
    case "postgres":
    case "redshift":
      return [`configure_${f.provider}_engine`, { host: f.host, port: Number(f.port), database: f.database, username: f.username, password: s.password, sslMode: f.sslMode }];
    case "bigquery":
      return ["configure_bigquery_engine", { projectId: f.projectId, datasetId: f.datasetId, serviceAccountKey: s.serviceAccountKey }];
    case "mongodb":
      return ["configure_mongodb_engine", { connectionUri: s.mongoUri || DEFAULT_MONGO_URI, database: f.mongoDatabase }];
    case "trino":
      return ["configure_trino_engine", { host: f.host, port: Number(f.port), catalog: f.trinoCatalog, schema: f.trinoSchema, username: orNull(s.trinoUser), password: orNull(s.trinoPassword) }];
    case "lakehouse_aws":
    case "lakehouse_gcp": {
      const aws = f.provider === "lakehouse_aws";
      return ["configure_lakehouse_engine", { bucketUri: f.bucketUri.trim(), awsAccessKey: aws ? s.awsAccessKey : "", awsSecretKey: aws ? s.awsSecretKey : "", awsRegion: aws ? f.awsRegion : "", gcpKey: aws ? "" : s.gcpKey }];
    }
    case "rest_json":
      return ["configure_rest_json_engine", { url: f.restUrl, jsonPointer: orNull(f.restJsonPointer), tableName: orNull(f.restTableName), bearerToken: orNull(s.restBearer), extraHeadersJson: orNull(s.restExtraHeaders) }];
  }
}

export function publicConfig(f: QuickForm): Record<string, unknown> {
  return { ...f };
}

// The form as the page remembers it between dialogs: a REST URL's user and token are a secret,
// kept in the keychain by the back end, never in browser storage.
export function rememberedForm(f: Partial<QuickForm>): Partial<QuickForm> {
  return typeof f.restUrl === "string" ? { ...f, restUrl: withoutUserinfo(f.restUrl) } : f;
}

// The provider's secrets that were typed; empty ones are left out.
export function typedSecrets(f: QuickForm, s: QuickSecrets): Partial<QuickSecrets> {
  const out: Partial<QuickSecrets> = {};
  for (const k of PROVIDER_SECRETS[f.provider]) if (s[k].trim()) out[k] = s[k];
  return out;
}

export const CONNECTOR_LABELS: Record<Provider, string> = {
  postgres: "PostgreSQL / Amazon Aurora",
  redshift: "Amazon Redshift",
  bigquery: "Google BigQuery",
  trino: "Trino",
  mongodb: "MongoDB",
  lakehouse_aws: "AWS S3 Object Storage",
  lakehouse_gcp: "Google Cloud Storage",
  rest_json: "REST API (JSON)",
};

export function connectionLabel(f: QuickForm): string {
  const where: Record<Provider, string> = {
    postgres: `${f.database}@${f.host}`,
    redshift: `${f.database}@${f.host}`,
    bigquery: `${f.projectId}.${f.datasetId}`,
    trino: `${f.host}:${f.port} ${f.trinoCatalog}.${f.trinoSchema}`,
    mongodb: f.mongoDatabase,
    lakehouse_aws: f.bucketUri,
    lakehouse_gcp: f.bucketUri,
    rest_json: f.restTableName,
  };
  return `${CONNECTOR_LABELS[f.provider]} · ${where[f.provider]}`;
}
