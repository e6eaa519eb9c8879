// Connector descriptors: what `list_connectors` answers, or the built-in copy when the call
// fails, so the gallery is never empty.
export interface ConnectorDescriptor {
  id: string;
  label: string;
  category: string;
  description: string;
  tags: string[];
  queryLanguage: string;
  supportsSchemaIntrospection: boolean;
  supportsSqlGeneration: boolean;
  supportsWindowFunctions: boolean;
  supportsTimeseriesAnalysis: boolean;
  supportsForecasting: boolean;
  supportsMlExperimental: boolean;
}

function builtIn(id: string, label: string, category: string, description: string, queryLanguage: string, flags: [boolean, boolean, boolean, boolean]): ConnectorDescriptor {
  const [supportsWindowFunctions, supportsTimeseriesAnalysis, supportsForecasting, supportsMlExperimental] = flags;
  return { id, label, category, description, tags: [], queryLanguage, supportsSchemaIntrospection: true, supportsSqlGeneration: true, supportsWindowFunctions, supportsTimeseriesAnalysis, supportsForecasting, supportsMlExperimental };
}

const FULL_SQL: [boolean, boolean, boolean, boolean] = [true, true, true, false];

export const BUILT_IN_CONNECTORS: ConnectorDescriptor[] = [
  builtIn("postgres", "PostgreSQL / Amazon Aurora", "Warehouse", "Standard SQL over Postgres-compatible databases.", "sql", FULL_SQL),
  builtIn("redshift", "Amazon Redshift", "Warehouse", "Columnar warehouse on AWS with Postgres wire protocol.", "sql", FULL_SQL),
  builtIn("bigquery", "Google BigQuery", "Warehouse", "Serverless analytics warehouse on GCP.", "sql", [true, true, true, true]),
  builtIn("trino", "Trino", "Warehouse", "Federated SQL engine (Presto-compatible).", "sql", FULL_SQL),
  builtIn("mongodb", "MongoDB", "NoSQL", "Collections as tables with a constrained SELECT-style surface.", "mongo_select_subset", [false, false, false, false]),
  builtIn("lakehouse_aws", "AWS S3 Object Storage", "Files", "Parquet, CSV, JSON over S3.", "sql", FULL_SQL),
  builtIn("lakehouse_gcp", "Google Cloud Storage", "Files", "Parquet, CSV, JSON over GCS.", "sql", FULL_SQL),
  builtIn("rest_json", "REST API (JSON)", "API", "GET a JSON array and snapshot it as a table.", "sql", FULL_SQL),
];

function isDescriptor(value: unknown): value is ConnectorDescriptor {
  const d = value as Partial<ConnectorDescriptor> | null;
  return !!d && typeof d.id === "string" && typeof d.label === "string";
}

// The descriptors to offer: the back end's list (the local connector is configured from the
// workspace, not here), or the built-in copy when the list cannot be read or is empty.
export function offeredConnectors(answer: unknown): ConnectorDescriptor[] {
  const listed = Array.isArray(answer) ? answer.filter(isDescriptor) : [];
  const offered = listed.filter((d) => d.id !== "local").map((d) => ({ ...d, tags: Array.isArray(d.tags) ? d.tags : [] }));
  return offered.length > 0 ? offered : BUILT_IN_CONNECTORS;
}

export const CAPABILITY_LABELS: [keyof ConnectorDescriptor, string][] = [
  ["supportsSchemaIntrospection", "Schema introspection"],
  ["supportsSqlGeneration", "SQL generation"],
  ["supportsWindowFunctions", "Window functions"],
  ["supportsTimeseriesAnalysis", "Time-series analysis"],
  ["supportsForecasting", "Forecasting"],
  ["supportsMlExperimental", "ML (experimental)"],
];
