// A connection's identity. The quick dialog derives it from the form, so two users of the same
// database get two profiles and two keychain entries; the wizard derives it from the name.
import type { QuickForm } from "./quickForm";
import { slug } from "../common/ids";

// The key is stored and shown as it is: a URL's "user:token@" stays out of it (the back end keeps
// that in the keychain).
export function withoutUserinfo(url: string): string {
  const start = url.indexOf("://");
  if (start < 0) return url;
  const rest = url.slice(start + 3);
  const end = rest.search(/[/?#]/);
  const authority = end < 0 ? rest : rest.slice(0, end);
  const at = authority.lastIndexOf("@");
  return at < 0 ? url : url.slice(0, start + 3) + rest.slice(at + 1);
}

export function quickProfileKey(f: QuickForm): string {
  switch (f.provider) {
    case "postgres":
    case "redshift":
      return [f.provider, f.host, f.port, f.database, f.username].join(":");
    case "trino":
      return ["trino", f.host, f.port, f.trinoCatalog, f.trinoSchema, f.username].join(":");
    case "bigquery":
      return ["bigquery", f.projectId, f.datasetId].join(":");
    case "mongodb":
      return `mongodb:${f.mongoDatabase}`;
    case "lakehouse_aws":
    case "lakehouse_gcp":
      return `${f.provider}:${f.bucketUri}`;
    case "rest_json":
      return ["rest_json", withoutUserinfo(f.restUrl), f.restTableName || "api_dataset"].join(":");
  }
}

// "Sales (prod)" → "sales_prod"; a name with no letters or digits gives "{connector}_{n}".
export function wizardProfileKey(displayName: string, connectorId: string, nowMs: number): string {
  const key = slug(displayName);
  return key || `${connectorId}_${nowMs % 100000}`;
}
