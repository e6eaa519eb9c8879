// Lakehouse catalog configurations as the Settings dialog edits them. A stored secret shows as a
// fixed mask; untouched it is sent as null so the stored one stays.

export type CatalogKind = "glue" | "unity" | "biglake";

export const KIND_LABELS: Record<CatalogKind, string> = { glue: "AWS Glue", unity: "Databricks Unity", biglake: "GCP BigLake" };

export const KIND_FIELDS: Record<CatalogKind, { fields: [string, string][]; required: string[]; secret: string | null }> = {
  glue: { fields: [["region", "us-east-1"], ["catalog_id", ""]], required: ["region"], secret: null },
  unity: { fields: [["workspace_url", ""]], required: ["workspace_url"], secret: "Personal Access Token" },
  biglake: { fields: [["project_id", ""], ["location", "us-central1"], ["catalog_id", ""]], required: ["project_id", "location", "catalog_id"], secret: "OAuth access token" },
};

export const SECRET_MASK = "••••••••";

export interface CatalogDraft {
  workspaceId: string;
  name: string;
  kind: CatalogKind;
  values: Record<string, string>;
  secret: string;
  secretEdited: boolean;
}

export function canSave(d: CatalogDraft): boolean {
  return d.name.trim() !== "" && KIND_FIELDS[d.kind].required.every((f) => (d.values[f] ?? "").trim() !== "");
}

// The `args` of `upsert_lakehouse_catalog_config`: only the kind's non-empty fields; the secret
// as typed when edited (empty removes it), else null.
export function upsertArgs(d: CatalogDraft): Record<string, unknown> {
  const config: Record<string, string> = {};
  for (const [field] of KIND_FIELDS[d.kind].fields) {
    const v = (d.values[field] ?? "").trim();
    if (v) config[field] = v;
  }
  const secret = KIND_FIELDS[d.kind].secret && d.secretEdited ? d.secret : null;
  return { workspace_id: d.workspaceId, name: d.name.trim(), kind: d.kind, config_json: JSON.stringify(config), secret_payload: secret };
}
