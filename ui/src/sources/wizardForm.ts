// The add-connection wizard's form: the fields each connector asks for, what may go on at each
// step, and how the values split into the public configuration and the secret payload.
import type { Invoke } from "../ask/queryJob";
import { errorText } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId } from "../common/freeId";
import { noteProfilesChanged } from "./profileChanges";

export type FieldKind = "text" | "number" | "password" | "textarea" | "path";

export interface WizardField {
  id: string;
  label: string;
  kind: FieldKind;
  required: boolean;
  secret: boolean;
  hint?: string;
}

const field = (id: string, label: string, opts: Partial<Omit<WizardField, "id" | "label">> = {}): WizardField => ({ id, label, kind: "text", required: false, secret: false, ...opts });
const secret = (id: string, label: string, opts: Partial<Omit<WizardField, "id" | "label">> = {}) => field(id, label, { kind: "password", secret: true, ...opts });

// The first rule whose test matches the connector id gives its fields.
const FIELD_RULES: [(id: string) => boolean, WizardField[]][] = [
  [(id) => ["local", "local_stub", "file"].includes(id), [field("path", "Folder or file path", { kind: "path", required: true })]],
  [(id) => id.includes("s3") || id.includes("lakehouse_aws"), [
    field("bucket", "Bucket", { required: true }),
    field("prefix", "Path prefix"),
    field("region", "Region", { required: true }),
    secret("access_key_id", "Access key ID", { kind: "text", required: true }),
    secret("secret_access_key", "Secret access key", { required: true }),
    secret("session_token", "Session token", { hint: "Only for temporary credentials" }),
  ]],
  [(id) => id.includes("gcs") || id.includes("lakehouse_gcp"), [
    field("bucket", "Bucket", { required: true }),
    field("prefix", "Path prefix"),
    field("project_id", "Project ID", { required: true }),
    secret("credentials_json", "Service account JSON", { kind: "textarea" }),
  ]],
  [(id) => id.includes("azure"), [
    field("container", "Container", { required: true }),
    field("prefix", "Path prefix", { required: true }),
    field("account_name", "Account name", { required: true }),
    secret("sas_token", "SAS token", { required: true }),
  ]],
  [(id) => id.includes("bigquery") || id.includes("gcp"), [
    field("project_id", "Project id", { required: true }),
    field("dataset", "Default dataset"),
    secret("credentials_json", "Service account JSON", { kind: "textarea", hint: "Blank uses this machine's application-default credentials" }),
  ]],
  [(id) => id.includes("snowflake"), [
    field("account", "Account", { required: true }),
    field("warehouse", "Warehouse"),
    field("database", "Database"),
    field("schema", "Schema"),
    field("user", "User"),
    secret("password", "Password"),
  ]],
  [(id) => id.includes("mongo"), [secret("uri", "Connection URI", { kind: "text", required: true }), field("database", "Database")]],
];

const HOST_FIELDS = [field("host", "Host", { required: true }), field("port", "Port", { kind: "number" }), field("database", "Database"), field("user", "User"), secret("password", "Password")];

export function wizardFields(connectorId: string): WizardField[] {
  return FIELD_RULES.find(([test]) => test(connectorId))?.[1] ?? HOST_FIELDS;
}

export type WizardValues = Record<string, string>;

// Non-secret values go to the public configuration (numbers as numbers), secret ones to the
// secret payload; empty values are left out of both.
export function splitValues(connectorId: string, values: WizardValues): { publicConfig: Record<string, unknown>; secrets: Record<string, string> } {
  const publicConfig: Record<string, unknown> = { provider: connectorId };
  const secrets: Record<string, string> = {};
  for (const f of wizardFields(connectorId)) {
    const v = (values[f.id] ?? "").trim();
    if (!v) continue;
    if (f.secret) secrets[f.id] = v;
    else publicConfig[f.id] = f.kind === "number" && Number.isFinite(Number(v)) ? Number(v) : v;
  }
  return { publicConfig, secrets };
}

// "Credentials" goes on once every required field is filled; secret fields are not asked for
// when the machine's detected credentials are used.
export function credentialsComplete(connectorId: string, values: WizardValues, useDetected: boolean): boolean {
  return wizardFields(connectorId).every((f) => !f.required || (f.secret && useDetected) || (values[f.id] ?? "").trim() !== "");
}

export const nameStepComplete = (displayName: string, profileKey: string) => displayName.trim() !== "" && profileKey.trim() !== "";

export interface WizardSave {
  workspaceId: string;
  connectorId: string;
  displayName: string;
  profileKey: string;
  values: WizardValues;
  useDetected: boolean;
}

// The key a new profile is saved under, checked against the workspace's profiles before anything is
// stored: registering under a held key would replace that profile and its keychain secret.
export async function wizardKeyToSave(call: Invoke, workspaceId: string, key: string, typedByHand: boolean): Promise<string> {
  const profiles = asList<{ profile_key: string; label?: string }>(await call("list_connection_profiles", { workspaceId }));
  return newRecordId(key.trim(), typedByHand, holderIn(profiles, (p) => p.profile_key, (p) => p.label));
}

// A save whose typed secrets the keychain refused: the profile was registered without a secret,
// and the form keeps them for another try.
export class SecretNotStored extends Error {
  constructor(reason: string) {
    super(`Failed to save credentials to keychain: ${reason}. The connection is saved without credentials; Save again to store them.`);
  }
}

// Save: the detected credentials go to the keychain first (a failure stops here), then the typed
// secrets; the profile is registered as holding a secret only when one was stored. A refused
// typed secret fails the save with SecretNotStored once the profile is registered.
export async function saveWizard(call: Invoke, s: WizardSave): Promise<void> {
  const key = s.profileKey.trim();
  if (s.useDetected) {
    try {
      await call("apply_detected_credentials", { profileKey: key, connectorId: s.connectorId, workspaceId: s.workspaceId });
    } catch (e) {
      throw new Error(`Failed to save credentials to keychain: ${errorText(e)}`);
    }
  }
  const { publicConfig, secrets } = splitValues(s.connectorId, s.values);
  const typed = Object.keys(secrets).length > 0 && !s.useDetected;
  let refused: string | null = null;
  if (typed) {
    try {
      await call("save_connection_credentials", { profileKey: key, secretPayload: JSON.stringify(secrets), workspaceId: s.workspaceId });
    } catch (e) {
      refused = errorText(e);
    }
  }
  try {
    await call("register_connection_profile", {
      workspaceId: s.workspaceId,
      profileKey: key,
      label: s.displayName.trim(),
      provider: s.connectorId,
      publicConfigJson: JSON.stringify(publicConfig),
      hasSecret: s.useDetected || (typed && refused === null),
    });
  } catch (e) {
    throw new Error(errorText(e) || "Register failed. Check the console for details.");
  }
  noteProfilesChanged();
  if (refused !== null) throw new SecretNotStored(refused);
}

// `detect_cloud_credentials` answers `{detected, publicConfig}`: the public values found on the
// machine, keyed like the wizard's fields.
export function detectedValues(answer: unknown): WizardValues | null {
  const a = answer as { detected?: unknown; publicConfig?: unknown } | null;
  if (!a || a.detected !== true) return null;
  const out: WizardValues = {};
  if (a.publicConfig && typeof a.publicConfig === "object") {
    for (const [k, v] of Object.entries(a.publicConfig as Record<string, unknown>)) if (typeof v === "string" || typeof v === "number") out[k] = String(v);
  }
  return out;
}
