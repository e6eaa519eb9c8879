// "Lakehouse catalogs": the named catalog configurations of the workspace, with their editor.
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke, loadErrorText } from "../bridge";
import { holderIn, newRecordId } from "../common/freeId";
import { canSave, KIND_FIELDS, KIND_LABELS, SECRET_MASK, upsertArgs, type CatalogDraft, type CatalogKind } from "./lakehouseCatalogs";

const WORKSPACE = "default";

// A row of list_lakehouse_catalog_configs: `secret_ref` names the keychain entry and is there
// only when a secret is stored.
interface CatalogConfig {
  name: string;
  kind: CatalogKind;
  config_json: string;
  secret_ref?: string;
}

function configOf(c: CatalogConfig): Record<string, string> {
  try {
    const v = JSON.parse(c.config_json);
    return v && typeof v === "object" ? (v as Record<string, string>) : {};
  } catch {
    return {};
  }
}

export function catalogSummary(c: CatalogConfig): string {
  const v = configOf(c);
  if (c.kind === "glue") return `region: ${v.region ?? ""}${v.catalog_id ? ` · ${v.catalog_id}` : ""}`;
  if (c.kind === "unity") return v.workspace_url ?? "";
  return [v.project_id, v.location, v.catalog_id].filter(Boolean).join(" / ");
}

function newDraft(kind: CatalogKind = "glue"): CatalogDraft {
  return { workspaceId: WORKSPACE, name: "", kind, values: Object.fromEntries(KIND_FIELDS[kind].fields), secret: "", secretEdited: false };
}

export function LakehouseTab() {
  const [list, setList] = useState<CatalogConfig[] | null>(null);
  const [error, setError] = useState("");
  const [draft, setDraft] = useState<{ draft: CatalogDraft; editing: string | null } | null>(null);
  const [deleting, setDeleting] = useState<string | null>(null);

  const reload = useCallback(() => {
    invoke<CatalogConfig[]>("list_lakehouse_catalog_configs", { workspaceId: WORKSPACE }).then(
      (rows) => {
        setList(Array.isArray(rows) ? rows : []);
        setError("");
      },
      (e) => {
        setList([]);
        setError(loadErrorText("list_lakehouse_catalog_configs", e));
      },
    );
  }, []);
  useEffect(reload, [reload]);

  const edit = (c: CatalogConfig) => {
    const secret = !!c.secret_ref && !!KIND_FIELDS[c.kind]?.secret;
    setDraft({ draft: { workspaceId: WORKSPACE, name: c.name, kind: c.kind, values: configOf(c), secret: secret ? SECRET_MASK : "", secretEdited: false }, editing: c.name });
  };
  const save = async (d: CatalogDraft, editing: string | null) => {
    try {
      // The name is the catalog's key: a new one that another catalog holds would replace it and
      // its secret, so it is checked against a list read for this save.
      if (!editing) {
        const rows = await invoke<CatalogConfig[]>("list_lakehouse_catalog_configs", { workspaceId: WORKSPACE });
        await newRecordId(d.name.trim(), true, holderIn(Array.isArray(rows) ? rows : [], (c) => c.name, (c) => `the ${KIND_LABELS[c.kind] ?? c.kind} catalog`));
      }
      await invoke("upsert_lakehouse_catalog_config", { args: upsertArgs(d) });
      setDraft(null);
      reload();
    } catch (e) {
      setError(errorText(e));
    }
  };
  const remove = async (name: string) => {
    try {
      await invoke("delete_lakehouse_catalog_config", { workspaceId: WORKSPACE, name });
      setDeleting(null);
      reload();
    } catch (e) {
      setError(errorText(e));
    }
  };

  if (draft) {
    const d = draft.draft;
    const kind = KIND_FIELDS[d.kind];
    const update = (patch: Partial<CatalogDraft>) => setDraft({ ...draft, draft: { ...d, ...patch } });
    return (
      <form className="settings-tab" onSubmit={(e) => { e.preventDefault(); if (canSave(d)) void save(d, draft.editing); }}>
        <h3>{draft.editing ? `Edit ${draft.editing}` : "Add lakehouse catalog"}</h3>
        <label>
          Name
          <input value={d.name} disabled={!!draft.editing} onChange={(e) => update({ name: e.target.value })} />
        </label>
        <label>
          Kind
          <select value={d.kind} disabled={!!draft.editing} onChange={(e) => setDraft({ ...draft, draft: { ...newDraft(e.target.value as CatalogKind), name: d.name } })}>
            {(Object.keys(KIND_LABELS) as CatalogKind[]).map((k) => <option key={k} value={k}>{KIND_LABELS[k]}</option>)}
          </select>
        </label>
        {kind.fields.map(([field]) => (
          <label key={field}>
            {field}{kind.required.includes(field) ? " *" : ""}
            <input value={d.values[field] ?? ""} onChange={(e) => update({ values: { ...d.values, [field]: e.target.value } })} />
          </label>
        ))}
        {kind.secret && (
          <label>
            {kind.secret}
            <input type="password" autoComplete="off" value={d.secret} onChange={(e) => update({ secret: e.target.value, secretEdited: true })} />
          </label>
        )}
        {error && <p className="error-text" role="alert">{error}</p>}
        <div className="dialog-actions">
          <button type="button" onClick={() => setDraft(null)}>Cancel</button>
          <button type="submit" className="primary" disabled={!canSave(d)}>Save</button>
        </div>
      </form>
    );
  }

  return (
    <div className="settings-tab">
      <div className="row">
        <h3 className="grow">Lakehouse catalogs</h3>
        <button type="button" onClick={() => setDraft({ draft: newDraft(), editing: null })}>Add catalog</button>
      </div>
      {error && <p className="error-text" role="alert">{error}</p>}
      {list === null ? <p className="muted">Loading…</p> : list.length === 0 ? (!error && <p className="muted">No lakehouse catalogs yet.</p>) : (
        <ul className="catalog-list">
          {list.map((c) => (
            <li key={c.name}>
              <strong>{c.name}</strong> <span className="chip">{KIND_LABELS[c.kind] ?? c.kind}</span> <span className="muted small">{c.secret_ref ? "Secret" : "No secret"}</span>
              <div className="muted small">{catalogSummary(c)}</div>
              <button type="button" onClick={() => edit(c)}>Edit</button>
              <button type="button" className="danger" onClick={() => setDeleting(c.name)}>Delete</button>
            </li>
          ))}
        </ul>
      )}
      {deleting && (
        <div className="confirm" role="alertdialog" aria-labelledby="delete-catalog-title">
          <h4 id="delete-catalog-title">Delete catalog?</h4>
          <p>Pipelines that refer to {deleting} by name fail at publish time until they are updated.</p>
          <div className="dialog-actions">
            <button type="button" onClick={() => setDeleting(null)}>Cancel</button>
            <button type="button" className="danger" onClick={() => void remove(deleting)}>Delete</button>
          </div>
        </div>
      )}
    </div>
  );
}
