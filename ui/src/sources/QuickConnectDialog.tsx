// "Connect data source": the quick connection dialog. Secrets are typed here and sent once; a
// stored secret shows only as a masked placeholder and is never read back into the page.
import { useEffect, useState } from "react";
import { invoke, safeInvoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useMounted } from "../common/useMounted";
import type { Invoke } from "../ask/queryJob";
import { readJson, writeJson } from "../prefs/storage";
import { quickProfileKey } from "./profileKeys";
import { inWorkspace } from "./connectionList";
import { connect, keepsStoredUserinfo, testConnection, URL_USERINFO_KEPT, type StoredSecret } from "./quickConnect";
import { CONNECTOR_LABELS, DEFAULT_FORM, EMPTY_SECRETS, formWithSecret, PROVIDER_SECRETS, rememberedForm, SSL_MODES, type Provider, type QuickForm, type QuickSecrets } from "./quickForm";

export const CONNECTION_FORM_KEY = "zolan_db_conn_settings_v2";

type FormField = keyof QuickForm;
const PUBLIC_FIELDS: Record<Provider, [FormField, string][]> = {
  postgres: [["host", "Host"], ["port", "Port"], ["database", "Database"], ["username", "Username"]],
  redshift: [["host", "Host"], ["port", "Port"], ["database", "Database"], ["username", "Username"]],
  bigquery: [["projectId", "Project ID"], ["datasetId", "Dataset ID"]],
  trino: [["host", "Host"], ["port", "Port"], ["trinoCatalog", "Catalog"], ["trinoSchema", "Schema"]],
  mongodb: [["mongoDatabase", "Database"]],
  lakehouse_aws: [["bucketUri", "Bucket URI"], ["awsRegion", "Region"]],
  lakehouse_gcp: [["bucketUri", "Bucket URI"]],
  rest_json: [["restUrl", "URL"], ["restJsonPointer", "JSON pointer"], ["restTableName", "Table name"]],
};
const SECRET_LABELS: Record<keyof QuickSecrets, string> = {
  password: "Password",
  serviceAccountKey: "Service account key (JSON)",
  gcpKey: "Service account key (JSON)",
  awsAccessKey: "Access key ID",
  awsSecretKey: "Secret access key",
  mongoUri: "Connection URI",
  trinoUser: "Username",
  trinoPassword: "Password",
  restBearer: "Bearer token",
  restExtraHeaders: "Extra headers (JSON)",
};

interface SavedForm extends Partial<QuickForm> {
  remember?: boolean;
}

// A form an older page remembered with a REST URL's user and token is written again without them.
function readRememberedForm(): SavedForm {
  const saved = readJson<SavedForm>(CONNECTION_FORM_KEY, {});
  const { remember, ...form } = saved;
  const clean = { ...rememberedForm(form), ...(remember === undefined ? {} : { remember }) };
  if (clean.restUrl !== saved.restUrl) writeJson(CONNECTION_FORM_KEY, clean);
  return clean;
}

export function QuickConnectDialog({ workspaceId, initial, profileLabel, onClose, onConnected }: {
  workspaceId: string | null;
  initial?: Partial<QuickForm>;
  profileLabel?: string | null;
  onClose: () => void;
  onConnected?: (profileKey: string) => void;
}) {
  const { remember: savedRemember, ...savedForm } = readRememberedForm();
  const [form, setForm] = useState<QuickForm>({ ...DEFAULT_FORM, ...savedForm, ...initial });
  const [secrets, setSecrets] = useState<QuickSecrets>(EMPTY_SECRETS);
  const [remember, setRemember] = useState(savedRemember ?? true);
  const [stored, setStored] = useState<StoredSecret | null>(null);
  // One line for the last outcome: a test's answer, the connection made, or the failure.
  const { busy, error: message, setError: setMessage, run: act } = useAction();
  const key = quickProfileKey(form);
  const mounted = useMounted();

  useEffect(() => {
    if (!remember) return setStored(null);
    let live = true;
    void safeInvoke<StoredSecret | null>("load_connection_credentials", inWorkspace(workspaceId, { profileKey: key })).then((s) => live && setStored(s?.stored ? s : null));
    return () => void (live = false);
  }, [key, remember, workspaceId]);

  // Closing the dialog (Cancel, Escape, leaving the workspace) cancels what it asked: a step not
  // yet sent is not sent.
  const options = () => ({ invoke: invoke as Invoke, remember, stored, workspaceId, profileLabel, cancelled: () => !mounted() });
  // An install waits its turn behind those asked before it, so the button asked says it is working.
  const [asked, setAsked] = useState<"test" | "connect" | null>(null);
  const label = (which: "test" | "connect", idle: string, working: string) => (busy && asked === which ? working : idle);
  const onTest = () => {
    setAsked("test");
    return act(async () => setMessage(await testConnection(form, secrets, options())));
  };
  const onConnect = () => {
    setAsked("connect");
    return act(async () => {
      const done = await connect(form, secrets, options());
      writeJson(CONNECTION_FORM_KEY, { ...rememberedForm(form), remember });
      setMessage(done.message);
      onConnected?.(done.profileKey);
      // A dialog the user closed meanwhile is not closed again: the close would fall on the next view.
      setTimeout(() => mounted() && onClose(), 800);
    });
  };

  const setField = (field: FormField, value: string) => setForm((f) => ({ ...f, [field]: field === "port" ? Number(value) || 0 : value }));
  return (
    <Dialog
      title="Connect data source"
      className="connect-dialog form-area"
      onClose={onClose}
      actions={
        <>
          <button type="button" onClick={onClose}>Cancel</button>
          <button type="button" disabled={busy} onClick={() => void onTest()}>{label("test", "Test", "Testing…")}</button>
          <button type="button" disabled={busy} onClick={() => void onConnect()}>{label("connect", "Connect", "Connecting…")}</button>
        </>
      }
    >
      <label>
        Source
        <select value={form.provider} onChange={(e) => setForm((f) => ({ ...f, provider: e.target.value as Provider }))}>
          {Object.entries(CONNECTOR_LABELS).map(([id, label]) => <option key={id} value={id}>{label}</option>)}
        </select>
      </label>
      {PUBLIC_FIELDS[form.provider].map(([field, label]) => (
        <label key={field}>
          {label}
          <input value={String(form[field] ?? "")} inputMode={field === "port" ? "numeric" : undefined} onChange={(e) => setField(field, e.target.value)} />
          {field === "restUrl" && keepsStoredUserinfo(form, stored) && <span className="muted small">{URL_USERINFO_KEPT}</span>}
        </label>
      ))}
      {PROVIDER_SECRETS[form.provider].map((field) => (
        <label key={field}>
          {SECRET_LABELS[field]}
          <input
            type="password"
            autoComplete="off"
            value={secrets[field]}
            placeholder={stored?.fields.includes(field) ? "•••••••• stored in the OS keychain" : ""}
            onChange={(e) => {
              const value = e.target.value;
              setSecrets((s) => ({ ...s, [field]: value }));
              setForm((f) => formWithSecret(f, field, value));
            }}
          />
        </label>
      ))}
      {(form.provider === "postgres" || form.provider === "redshift") && (
        <label>
          SSL mode
          <select value={form.sslMode} onChange={(e) => setForm((f) => ({ ...f, sslMode: e.target.value as QuickForm["sslMode"] }))}>
            {SSL_MODES.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
          </select>
        </label>
      )}
      <label className="check">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} />
        Remember credentials securely in OS keychain
      </label>
      {message && <p role="status">{message}</p>}
    </Dialog>
  );
}
