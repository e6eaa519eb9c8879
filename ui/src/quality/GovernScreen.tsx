// Governance: PII detection, policy tags, masking transforms, access grants, lineage coverage,
// the governance export and workspace sync. Grants and masking are stored and listed as records;
// nothing here enforces them.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId } from "../common/freeId";
import "../common/forms.css";
import { useLoader } from "../common/useLoader";
import { useStore } from "../common/useStore";
import { activeConnection, profileKeyHere } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import { maskingTransform, MASKING_TECHNIQUES, piiSummary } from "./contractText";
import "./quality.css";

const CARDS: [string, string, string][] = [
  ["pii", "Private data", "Scan columns for likely private information."],
  ["tags", "Data rules", "Mark sensitive tables and columns."],
  ["masking", "Hide sensitive values", "Mask values that should not be shown."],
  ["access", "Access", "Choose who can use this workspace."],
  ["audit", "Audit file", "Export a file for review."],
  ["sync", "Team sharing", "Share workspace settings with your team."],
];
type Card = "pii" | "tags" | "masking" | "access" | "audit" | "sync";
const json = (v: unknown) => (typeof v === "string" ? v : JSON.stringify(v, null, 2));

export function GovernScreen() {
  const [card, setCard] = useState<Card | null>(null);
  return (
    <div className="govern form-area" aria-label="Govern">
      <h2>Govern your data</h2>
      <div className="govern-cards">
        {CARDS.map(([id, title, blurb]) => (
          <button key={id} className="govern-card" aria-pressed={card === id} onClick={() => setCard(id as Card)}>
            <strong>{title}</strong>
            <span className="muted small">{blurb}</span>
          </button>
        ))}
      </div>
      {card === "pii" && <PiiPanel />}
      {card === "tags" && <PolicyTagsPanel />}
      {card === "masking" && <MaskingPanel />}
      {card === "access" && <AccessPanel />}
      {card === "audit" && <AuditPanel />}
      {card === "sync" && <SyncPanel />}
    </div>
  );
}

interface PiiTag {
  table_name: string;
  column_name: string;
  pii_class?: string;
  confidence?: number;
}

const NO_TAGS: PiiTag[] = [];

type PiiScan = { profile_key: string; tagged_columns: PiiTag[]; total_columns_scanned: number };

// Tags are kept per connection: the key is the one the frame's record names, and a folder, a
// Test or a compute target names none.
export function PiiPanel() {
  const activation = useStore(activeConnection);
  const record = activation?.session;
  const profileKey = profileKeyHere(activation);
  const epoch = record?.epoch ?? null;
  const [scan, setScan] = useState<PiiScan | null>(null);
  const [message, setMessage] = useState<string | null>(null);
  const stored = useLoader(() => (profileKey ? safeInvoke("list_pii_tags", { profileKey }).then(asList<PiiTag>) : Promise.resolve(NO_TAGS)), [profileKey]);
  const tags = stored.data ?? NO_TAGS;
  const loadTags = () => void stored.reload();
  // A preview is of the engine it scanned; saving it under another connection would file its tags
  // under the wrong key.
  useEffect(() => {
    setScan(null);
    setMessage(null);
  }, [profileKey, epoch]);
  const runScan = async () => {
    if (!profileKey) return setMessage("Scan failed: no active connection.");
    const sameEngine = sameEngineCheck();
    try {
      const schema = await invoke("get_schema_info");
      const result = await invoke<PiiScan>("scan_pii", { profileKey, schemaJson: typeof schema === "string" ? schema : JSON.stringify(schema) });
      if (!sameEngine()) return;
      setScan(result);
      setMessage(null);
    } catch (e) {
      if (sameEngine()) setMessage(`Scan failed: ${errorText(e)}`);
    }
  };
  const save = async () => {
    if (!scan) return;
    try {
      await invoke("save_pii_scan", { scan });
      setMessage(piiSummary(scan.total_columns_scanned, scan.tagged_columns.length));
      setScan(null);
      loadTags();
    } catch (e) {
      setMessage(`Save failed: ${errorText(e)}`);
    }
  };
  const remove = async (t: PiiTag) => {
    try {
      await invoke("delete_pii_tag", { profileKey, tableName: t.table_name, columnName: t.column_name });
      loadTags();
    } catch (e) {
      setMessage(`Delete failed: ${errorText(e)}`);
    }
  };
  return (
    <section className="govern-panel" aria-label="PII detection">
      <h3>PII detection</h3>
      <p className="muted small">Scan column names for personally identifiable information patterns. Flagged columns can be declared in Data Contracts as requiring masking before publish.</p>
      <div className="row-actions"><button className="primary" onClick={() => void runScan()}>Scan</button>{scan && <button onClick={() => void save()}>Save tags</button>}</div>
      {message && <p className="small" role="status">{message}</p>}
      {scan && (
        <>
          <p className="small">Preview — {scan.total_columns_scanned} columns scanned</p>
          <ul className="plain-list small">{scan.tagged_columns.map((t, i) => <li key={i}><span className="mono">{t.table_name}.{t.column_name}</span> <PiiClassChip value={t.pii_class} /></li>)}</ul>
        </>
      )}
      {profileKey && (
        <>
          <h4>Stored tags</h4>
          <ul className="plain-list small">
            {tags.length === 0 && <li className="muted">No PII tags yet.</li>}
            {tags.map((t) => <li key={`${t.table_name}.${t.column_name}`} className="row"><span className="mono">{t.table_name}.{t.column_name}</span> <PiiClassChip value={t.pii_class} /><button className="ghost" onClick={() => void remove(t)}>Remove</button></li>)}
          </ul>
        </>
      )}
    </section>
  );
}

function usePanelList<T>(command: string, args: Record<string, unknown>) {
  const { data, reload } = useLoader(() => safeInvoke(command, args).then(asList<T>));
  return { rows: data ?? [], reload };
}

type PolicyTag = { tag_id?: string; tagId?: string; name?: string; description?: string | null };
const tagIdOf = (t: PolicyTag) => t.tag_id ?? t.tagId ?? "";

function PolicyTagsPanel() {
  const tags = usePanelList<PolicyTag>("list_policy_tags", { limit: 200 });
  const [form, setForm] = useState({ tagId: "", name: "", description: "" });
  // The tag this form opened or saved: Save writes over that one only. A typed id another tag
  // holds is refused, as the store would replace that tag.
  const [opened, setOpened] = useState<string | null>(null);
  const [assign, setAssign] = useState({ datasetId: "", tagId: "", columnName: "" });
  const [message, setMessage] = useState<string | null>(null);
  const run = async (name: string, args: Record<string, unknown>, done: string) => {
    try {
      setMessage(json(await invoke(name, args)) || done);
      tags.reload();
      return true;
    } catch (e) {
      setMessage(errorText(e));
      return false;
    }
  };
  const save = async () => {
    const tagId = form.tagId.trim();
    try {
      if (tagId !== opened) {
        const stored = asList<PolicyTag>(await invoke("list_policy_tags", { limit: 1000 }));
        await newRecordId(tagId, true, holderIn(stored, tagIdOf, (t) => t.name));
      }
    } catch (e) {
      return setMessage(errorText(e));
    }
    // The back end refuses a new tag's id too when another tag holds it (the list read here stops at 1,000).
    if (await run("upsert_policy_tag", { tagId, name: form.name.trim(), description: form.description.trim() || null, create: tagId !== opened }, "Tag saved.")) setOpened(tagId);
  };
  const edit = (t: PolicyTag) => {
    setForm({ tagId: tagIdOf(t), name: t.name ?? "", description: t.description ?? "" });
    setOpened(tagIdOf(t));
  };
  return (
    <section className="govern-panel" aria-label="Policy tags">
      <h3>Policy tags</h3>
      <ul className="plain-list small">{tags.rows.map((t, i) => <li key={i}><span className="mono">{tagIdOf(t)}</span> {t.name} <span className="muted">{t.description ?? ""}</span> <button type="button" className="ghost" aria-label={`Edit tag ${tagIdOf(t)}`} onClick={() => edit(t)}>Edit</button></li>)}{!tags.rows.length && <li className="muted">No policy tags yet.</li>}</ul>
      <div className="row">
        <input aria-label="Tag id" placeholder="Tag id" value={form.tagId} onChange={(e) => setForm({ ...form, tagId: e.target.value })} />
        <input aria-label="Tag name" placeholder="Name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        <input aria-label="Tag description" placeholder="Description" value={form.description} onChange={(e) => setForm({ ...form, description: e.target.value })} />
        <button disabled={!form.tagId.trim() || !form.name.trim()} onClick={() => void save()}>Save tag</button>
      </div>
      <div className="row">
        <input aria-label="Dataset id" placeholder="Dataset id" value={assign.datasetId} onChange={(e) => setAssign({ ...assign, datasetId: e.target.value })} />
        <input aria-label="Tag to assign" placeholder="Tag id" value={assign.tagId} onChange={(e) => setAssign({ ...assign, tagId: e.target.value })} />
        <input aria-label="Column (blank for the whole dataset)" placeholder="Column (blank for the whole dataset)" value={assign.columnName} onChange={(e) => setAssign({ ...assign, columnName: e.target.value })} />
        <button disabled={!assign.datasetId.trim() || !assign.tagId.trim()} onClick={() => void run("assign_dataset_policy_tag", { datasetId: assign.datasetId.trim(), tagId: assign.tagId.trim(), columnName: assign.columnName.trim() || null }, "Tag assigned.")}>Assign</button>
        <button disabled={!assign.datasetId.trim()} onClick={() => void run("list_dataset_policy_tags", { datasetId: assign.datasetId.trim() }, "")}>Dataset tags</button>
      </div>
      {message && <pre className="json-block mono small">{message}</pre>}
    </section>
  );
}

function MaskingPanel() {
  const transforms = usePanelList<{ transform_id?: string; name?: string; technique?: string }>("list_masking_transforms", { limit: 200 });
  const [form, setForm] = useState({ name: "", technique: "redact", pipelineId: "" });
  const [message, setMessage] = useState<string | null>(null);
  const create = async () => {
    const args = maskingTransform(form, Date.now());
    if (!args) return;
    try {
      await invoke("upsert_masking_transform", args);
      setForm({ name: "", technique: "redact", pipelineId: "" });
      setMessage(null);
      transforms.reload();
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  return (
    <section className="govern-panel" aria-label="Masking transforms">
      <h3>Masking transforms</h3>
      <p className="muted small">Stored as records for pipelines to apply; saving one masks nothing by itself.</p>
      <ul className="plain-list small">{transforms.rows.map((t, i) => <li key={i}>{t.name} <span className="muted">· {t.technique}</span></li>)}{!transforms.rows.length && <li className="muted">No masking transforms yet.</li>}</ul>
      <div className="row">
        <input aria-label="Transform name" placeholder="Name" value={form.name} onChange={(e) => setForm({ ...form, name: e.target.value })} />
        <select aria-label="Technique" value={form.technique} onChange={(e) => setForm({ ...form, technique: e.target.value })}>{MASKING_TECHNIQUES.map((t) => <option key={t} value={t}>{t}</option>)}</select>
        <input aria-label="Pipeline id (optional)" placeholder="Pipeline id (optional)" value={form.pipelineId} onChange={(e) => setForm({ ...form, pipelineId: e.target.value })} />
        <button disabled={!form.name.trim()} onClick={() => void create()}>Create</button>
      </div>
      {message && <p className="error-text small" role="alert">{message}</p>}
    </section>
  );
}

function AccessPanel() {
  const grants = usePanelList<{ grant_id?: string; scope?: string; scope_id?: string; principal?: string; level?: string }>("list_acl_grants", {});
  const [form, setForm] = useState({ scope: "workspace", scopeId: "", principal: "", level: "read" });
  const [message, setMessage] = useState<string | null>(null);
  const grant = async () => {
    try {
      await invoke("upsert_acl_grant", { grantId: `grant_${Date.now()}`, scope: form.scope, scopeId: form.scopeId.trim(), principal: form.principal.trim(), level: form.level });
      grants.reload();
      setMessage(null);
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  return (
    <section className="govern-panel" aria-label="Access grants">
      <h3>Access grants</h3>
      <p className="muted small">Grants are kept as records for review and export; this desktop app does not enforce them.</p>
      <ul className="plain-list small">{grants.rows.map((g, i) => <li key={i}>{g.principal} · {g.level} · {g.scope}{g.scope_id ? `:${g.scope_id}` : ""}</li>)}{!grants.rows.length && <li className="muted">No grants yet.</li>}</ul>
      <div className="row">
        <select aria-label="Scope" value={form.scope} onChange={(e) => setForm({ ...form, scope: e.target.value })}>{["workspace", "dataset", "pipeline"].map((s) => <option key={s}>{s}</option>)}</select>
        <input aria-label="Scope id" placeholder="Scope id" value={form.scopeId} onChange={(e) => setForm({ ...form, scopeId: e.target.value })} />
        <input aria-label="Principal" placeholder="Principal" value={form.principal} onChange={(e) => setForm({ ...form, principal: e.target.value })} />
        <select aria-label="Level" value={form.level} onChange={(e) => setForm({ ...form, level: e.target.value })}>{["read", "write", "admin"].map((s) => <option key={s}>{s}</option>)}</select>
        <button disabled={!form.principal.trim()} onClick={() => void grant()}>Grant</button>
      </div>
      {message && <p className="error-text small" role="alert">{message}</p>}
    </section>
  );
}

function AuditPanel() {
  const [out, setOut] = useState<string | null>(null);
  const run = async (name: string) => {
    try {
      setOut(json(await invoke(name)));
    } catch (e) {
      setOut(errorText(e));
    }
  };
  return (
    <section className="govern-panel" aria-label="Audit file">
      <h3>Audit file</h3>
      <div className="row-actions"><button onClick={() => void run("check_lineage_coverage")}>Check lineage coverage</button><button className="primary" onClick={() => void run("export_governance_catalog")}>Export governance catalog</button></div>
      {out && <pre className="json-block mono small">{out}</pre>}
    </section>
  );
}

interface Conflict {
  conflict_id: string;
  entity_type?: string;
  entity_id?: string;
  local_payload_json?: string | null;
  remote_payload_json?: string | null;
  resolution?: string | null;
  resolved_at?: string | null;
}

// The most the command lists. Open conflicts come first, so every one of them is shown however
// many were resolved since; there is one open conflict per entity at most.
const CONFLICT_LIMIT = 1000;

// Datasets and assets merge field by field; a pipeline spec, a rule or the semantic model is one
// text, kept or taken whole.
const MERGEABLE = new Set(["dataset", "asset"]);
// A side that deleted the row is stored as the JSON text "null"; a deletion has nothing to merge.
const DELETED_SIDE = "null";
const sideText = (payload: string | null | undefined) => (payload === DELETED_SIDE ? "(deleted)" : payload ?? "");
const canMerge = (c: Conflict) =>
  MERGEABLE.has(c.entity_type ?? "") && c.local_payload_json !== DELETED_SIDE && c.remote_payload_json !== DELETED_SIDE;

interface SyncAudit {
  action?: string;
  actor?: string;
  created_at?: string;
}
const NO_CONFLICTS: Conflict[] = [];
const NO_AUDIT: SyncAudit[] = [];

export function SyncPanel() {
  const [origin, setOrigin] = useState({ remoteUrl: "", branch: "main" });
  const [message, setMessage] = useState<string | null>(null);
  // Set when a pull was refused because the stored base does not read; only forgetting it goes on.
  const [baseUnreadable, setBaseUnreadable] = useState(false);
  const read = useLoader(async () => {
    const [o, s, c, a] = await Promise.all([safeInvoke<{ remote_url?: string; branch?: string } | null>("get_sync_remote_origin"), safeInvoke("get_sync_status_summary"), safeInvoke("list_sync_conflicts", { limit: CONFLICT_LIMIT }), safeInvoke("list_sync_audit_log", { limit: 40 })]);
    return { origin: o, status: s ?? null, conflicts: asList<Conflict>(c), audit: asList<SyncAudit>(a) };
  });
  const load = read.reload;
  const status = read.data?.status ?? null;
  const conflicts = read.data?.conflicts ?? NO_CONFLICTS;
  const open = conflicts.filter((c) => !c.resolution);
  const resolved = conflicts.filter((c) => c.resolution);
  const audit = read.data?.audit ?? NO_AUDIT;
  // Each read's stored remote fills the form, as the form is the only place it is shown.
  useEffect(() => {
    const o = read.data?.origin;
    if (o?.remote_url) setOrigin({ remoteUrl: o.remote_url, branch: o.branch || "main" });
  }, [read.data]);
  const configure = async (forgetBase = false) => {
    if (!origin.remoteUrl.trim()) return setMessage("Remote URL is required");
    try {
      await invoke("upsert_sync_remote_origin", { input: { originKind: "git-native", remoteUrl: origin.remoteUrl.trim(), branch: origin.branch.trim() || "main", strategy: "git-native", ...(forgetBase ? { forgetBase: true } : {}) } });
      setMessage(forgetBase ? "Base forgotten: the next pull goes by versions alone." : "Remote saved.");
      if (forgetBase) setBaseUnreadable(false);
      void load();
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  const sync = async (way: "push" | "pull") => {
    try {
      const answer = await invoke<{ conflict_count?: number } | null>(way === "push" ? "push_sync_snapshot" : "pull_sync_snapshot", { input: { actor: "local_user" } });
      // A pull holds each conflicting row back: it is not applied until a button resolves it.
      const held = way === "pull" ? answer?.conflict_count ?? 0 : 0;
      if (way === "pull") setBaseUnreadable(false);
      setMessage(way === "push" ? "Pushed local metadata to remote" : held > 0 ? `Pulled remote metadata to local; ${held} open conflict${held === 1 ? "" : "s"} hold${held === 1 ? "s" : ""} rows back until resolved` : "Pulled remote metadata to local");
      void load();
    } catch (e) {
      const text = errorText(e);
      if (way === "pull") setBaseUnreadable(text.includes("sync_base_unreadable"));
      setMessage(`Sync ${way} failed: ${text}`);
    }
  };
  const resolve = async (id: string, resolution: string) => {
    try {
      // The answer says what was done: stored, nothing to store, or resolved before.
      const answer = await invoke<{ note?: string } | null>("resolve_sync_conflict", { input: { conflictId: id, resolution } });
      setMessage(answer ? answer.note ?? `Conflict resolved: ${resolution}` : "That conflict is no longer stored.");
      void load();
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  return (
    <section className="govern-panel" aria-label="Workspace sync">
      <h3>Team sharing</h3>
      <div className="row">
        <input aria-label="Remote URL" placeholder="Remote URL" value={origin.remoteUrl} onChange={(e) => setOrigin({ ...origin, remoteUrl: e.target.value })} />
        <input aria-label="Branch" value={origin.branch} onChange={(e) => setOrigin({ ...origin, branch: e.target.value })} />
        <button onClick={() => void configure()}>Save remote</button>
        <button onClick={() => void sync("push")}>Push</button>
        <button onClick={() => void sync("pull")}>Pull</button>
      </div>
      {message && <p className="small" role="status">{message}</p>}
      {baseUnreadable && (
        <p className="small">
          Forgetting the base makes the next pull go by versions alone: it applies no deletion, and an edit made on both sides may not show as a conflict.{" "}
          <button onClick={() => void configure(true)}>Forget base</button>
        </p>
      )}
      {status !== null && <pre className="json-block mono small">{json(status)}</pre>}
      <h4>Conflicts</h4>
      <ul className="plain-list small" aria-label="Open conflicts">
        {open.length === 0 && <li className="muted">No open conflicts.</li>}
        {open.map((c) => (
          <li key={c.conflict_id} className="conflict">
            <span className="mono">{c.entity_type}:{c.entity_id}</span> <span className="muted">open</span>
            <div className="small">local <span className="mono">{sideText(c.local_payload_json)}</span> · remote <span className="mono">{sideText(c.remote_payload_json)}</span></div>
            <div className="row-actions">
              <button onClick={() => void resolve(c.conflict_id, "keep_mine")}>Keep mine</button>
              <button onClick={() => void resolve(c.conflict_id, "use_remote")}>Use remote</button>
              {canMerge(c) && <button onClick={() => void resolve(c.conflict_id, "merge")}>Merge</button>}
            </div>
          </li>
        ))}
      </ul>
      {resolved.length > 0 && (
        <ul className="plain-list small" aria-label="Resolved conflicts">
          {resolved.map((c) => (
            <li key={c.conflict_id} className="conflict">
              <span className="mono">{c.entity_type}:{c.entity_id}</span> <span className="muted">{c.resolution}{c.resolved_at ? ` · ${c.resolved_at}` : ""}</span>
            </li>
          ))}
        </ul>
      )}
      <h4>Audit</h4>
      {audit.length === 0 ? (
        <p className="muted small">No sync audit entries yet.</p>
      ) : (
        <table className="small">
          <thead><tr><th>Action</th><th>Actor</th><th>Time</th></tr></thead>
          <tbody>{audit.map((a, i) => <tr key={i}><td>{a.action}</td><td>{a.actor}</td><td>{a.created_at}</td></tr>)}</tbody>
        </table>
      )}
    </section>
  );
}

// Each of the eleven PII classes has its own colour (quality.css); a class the page does not know
// reads as UNKNOWN.
const PII_CLASSES = ["EMAIL", "PHONE", "SSN", "NAME", "ADDRESS", "DATE_OF_BIRTH", "CREDIT_CARD", "IP_ADDRESS", "NATIONAL_ID", "LIKELY", "UNKNOWN"];

function PiiClassChip({ value }: { value?: string }) {
  const known = PII_CLASSES.includes(value ?? "") ? value! : "UNKNOWN";
  return <span className={`chip small pii-class pii-${known.toLowerCase().replace(/_/g, "-")}`}>{value || "UNKNOWN"}</span>;
}
