import { useEffect, useState } from "react";
import { useLoader } from "../common/useLoader";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId } from "../common/freeId";
import { traceStore } from "../inspector/traceStore";
import { readWorkspaceLlmSettings } from "../common/workspaceLlmSettings";
import { openPolicy, policyDocument, policySource, type OpenedPolicy, type PolicyForm } from "./decisionRules";

// A row of list_agent_policies, by the record's own keys.
export interface AgentPolicy {
  policyId: string;
  name: string;
  policyJson: string;
  createdAt?: string | null;
  updatedAt?: string | null;
}

const ACCURACY_MODES = ["fast", "low", "balanced", "max", "high"];

// A policy is written over only by the form that opened or saved it: the prefilled "default", or an
// id typed by hand, that another policy holds is refused (a "{}" saved over a stored guardrail
// would lift it without a word), here against the list and by the back end past it (create).
async function checkNewPolicyId(id: string, opened: string | null): Promise<void> {
  if (id === opened) return;
  const policies = asList<AgentPolicy>(await invoke("list_agent_policies", { limit: 200 }));
  await newRecordId(id, true, holderIn(policies, (p) => p.policyId, (p) => p.name));
}

function LlmPanel() {
  const [adapter, setAdapter] = useState("inherit");
  const [accuracy, setAccuracy] = useState("balanced");
  const [offline, setOffline] = useState(false);
  const { data: stored, error, setError, reload: load } = useLoader(() => invoke("get_workspace_llm_settings").then(readWorkspaceLlmSettings));
  // The form starts from, and after each save returns to, what the newest read found, as stored.
  useEffect(() => {
    if (!stored) return;
    setAdapter(stored.adapterId);
    setAccuracy(stored.accuracyMode);
    setOffline(stored.offline);
  }, [stored]);
  // Until the stored settings are read, a save would write the placeholders over them.
  const loaded = !!stored;
  const save = async () => {
    try {
      await invoke("upsert_workspace_llm_settings", { input: { adapterId: adapter, accuracyMode: accuracy, offline } });
      await load();
    } catch (e) {
      setError(errorText(e));
    }
  };
  return (
    <section className="panel" aria-label="LLM adapter + accuracy">
      <h3>LLM adapter + accuracy</h3>
      <p className="muted small">Pins the workspace adapter and accuracy mode used by agent tooling and local inference lanes.</p>
      {error && <div role="alert"><strong>LLM settings error</strong> <span className="error-text">{error}</span> <button type="button" onClick={() => void load()}>Retry</button></div>}
      <div className="row">
        <label><span>Adapter id</span><input value={adapter} onChange={(e) => setAdapter(e.target.value)} /></label>
        <label>
          <span>Accuracy mode</span>
          <select value={accuracy} onChange={(e) => setAccuracy(e.target.value)}>{[...new Set([...ACCURACY_MODES, accuracy])].map((m) => <option key={m} value={m}>{m}</option>)}</select>
        </label>
        <label className="check"><input type="checkbox" checked={offline} onChange={(e) => setOffline(e.target.checked)} /> Offline-first</label>
      </div>
      <button type="button" className="primary" disabled={!loaded} onClick={() => void save()}>Save workspace LLM settings</button>
      <p className="muted small">Tier notes: <strong>fast/low</strong> trades grounding for latency; <strong>balanced</strong> is the default compromise; <strong>max/high</strong> is slowest with best-effort stronger grounding (still verify outputs).</p>
    </section>
  );
}

function PolicyPanel() {
  const [id, setId] = useState("default");
  const [name, setName] = useState("Default policy");
  const [json, setJson] = useState("{}");
  // The stored policy the form holds: clicked in the list, or saved from here.
  const [opened, setOpened] = useState<string | null>(null);
  const { data, error, setError, reload: load } = useLoader(() => invoke("list_agent_policies", { limit: 50 }).then(asList<AgentPolicy>));
  const policies = data ?? null;
  const save = async () => {
    try {
      await checkNewPolicyId(id.trim(), opened);
      await invoke("upsert_agent_policy", { input: { policyId: id.trim(), name, policyJson: json }, create: id.trim() !== opened });
      setOpened(id.trim());
      traceStore.trace({ level: "info", message: "Agent policy saved", detail: id.trim() });
    } catch (e) {
      traceStore.trace({ level: "warn", message: "Agent policy save failed", detail: errorText(e) });
      // The list is unchanged; reloading it would clear the failure before anyone reads it.
      return setError(errorText(e));
    }
    await load();
  };
  const remove = async () => {
    if (!id.trim()) return;
    try {
      await invoke("delete_agent_policy", { policyId: id.trim() });
      traceStore.trace({ level: "info", message: "Agent policy deleted", detail: id.trim() });
    } catch (e) {
      return setError(errorText(e));
    }
    await load();
  };
  return (
    <section className="panel" aria-label="Agent policies">
      <h3>Agent policies</h3>
      <p className="muted small">JSON policy documents gate tool risk tiers and approval defaults; keep edits small and reviewable.</p>
      {error && <div role="alert"><strong>Policy error</strong> <span className="error-text">{error}</span> <button type="button" onClick={() => void load()}>Retry list</button></div>}
      <div className="row">
        <label><span>Policy id</span><input value={id} onChange={(e) => setId(e.target.value)} /></label>
        <label className="grow"><span>Display name</span><input value={name} onChange={(e) => setName(e.target.value)} /></label>
      </div>
      <label><span>policy_json</span><textarea className="mono" rows={6} value={json} onChange={(e) => setJson(e.target.value)} /></label>
      <div className="row-actions">
        <button type="button" className="primary" onClick={() => void save()}>Save policy</button>
        <button type="button" className="danger" onClick={() => void remove()}>Delete by id</button>
      </div>
      {policies === null ? <p className="muted">Loading policies…</p> : policies.length === 0 ? (
        <p className="muted small"><strong>No policies</strong> Create `default` or per-lane JSON policies here.</p>
      ) : (
        <>
          <h4>Existing ({policies.length})</h4>
          <ul className="policy-list">
            {policies.map((p) => (
              <li key={p.policyId}>
                <button type="button" className="link" onClick={() => { setId(p.policyId); setName(p.name); setJson(p.policyJson); setOpened(p.policyId); }}>{p.name} ({p.policyId})</button>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}

// "Policy-as-code": a guardrail policy edited as fields, compiled or simulated on the open queue.
// The fields open the stored policy of their id, so Save edits it instead of being refused as a
// new policy under a used id.
const INITIAL_POLICY_ID = "default";

function PolicyAsCode() {
  const [id, setId] = useState(INITIAL_POLICY_ID);
  const [name, setName] = useState("Default policy");
  const [form, setForm] = useState<PolicyForm>({ requireApprovalForWrites: true, maxToolCalls: "20", denyKinds: "" });
  const [output, setOutput] = useState("");
  // The stored policy the fields hold (opened, or saved from here), and whether its text reads.
  const [opened, setOpened] = useState<{ id: string; policy: OpenedPolicy | { error: string } } | null>(null);
  const show = (value: unknown) => setOutput(typeof value === "string" ? value : JSON.stringify(value, null, 2));
  const stored = useLoader(() => invoke("list_agent_policies", { limit: 200 }).then(asList<AgentPolicy>));
  useEffect(() => {
    // Once, and not over an id typed meanwhile.
    const found = opened || id.trim() !== INITIAL_POLICY_ID ? undefined : stored.data?.find((p) => p.policyId === INITIAL_POLICY_ID);
    if (!found) return;
    const policy = openPolicy(found.policyId, found.policyJson);
    setOpened({ id: found.policyId, policy });
    if ("error" in policy) return show(policy.error);
    setName(found.name);
    setForm(policy.form);
  }, [stored.data, opened, id]);
  const openedHere = opened && opened.id === id.trim() && !("error" in opened.policy) ? opened.policy : null;
  const save = async () => {
    const policyId = id.trim();
    if (opened?.id === policyId && "error" in opened.policy) return show(opened.policy.error);
    const doc = policyDocument(form, openedHere);
    if ("error" in doc) return show(doc.error);
    try {
      await checkNewPolicyId(policyId, opened?.id ?? null);
      show(await invoke("upsert_agent_policy", { input: { policyId, name, policyJson: doc.json }, create: policyId !== opened?.id }));
      setOpened({ id: policyId, policy: { doc: JSON.parse(doc.json) as Record<string, unknown>, form } });
      traceStore.trace({ level: "info", message: "Agent policy saved", detail: policyId });
    } catch (e) {
      traceStore.trace({ level: "warn", message: "Agent policy save failed", detail: errorText(e) });
      show(errorText(e));
    }
  };
  const runtime = async (command: "policy_compile" | "policy_simulate_impact") => {
    const source = policySource(form, openedHere);
    try {
      show(await invoke(command, { input: command === "policy_compile" ? { policySourceJson: source } : { policySourceJson: source, limit: 200 } }));
    } catch (e) {
      show(errorText(e));
    }
  };
  return (
    <section className="panel" aria-label="Policy-as-code">
      <h3>Policy-as-code</h3>
      <p className="muted small">Define guardrails that gate agent mutations. Compile to validate, or simulate impact on the open queue.</p>
      <div className="row">
        <label><span>Policy id</span><input value={id} onChange={(e) => setId(e.target.value)} /></label>
        <label className="grow"><span>Display name</span><input value={name} onChange={(e) => setName(e.target.value)} /></label>
      </div>
      <label className="check">
        <input type="checkbox" checked={form.requireApprovalForWrites} onChange={(e) => setForm({ ...form, requireApprovalForWrites: e.target.checked })} />
        <span>Require approval for writes <span className="muted small">Every mutating agent action must pass through the HITL queue</span></span>
      </label>
      <label><span>Max tool calls per session</span><input value={form.maxToolCalls} onChange={(e) => setForm({ ...form, maxToolCalls: e.target.value })} /></label>
      <label><span>Deny kinds (comma-separated, e.g. execute_compute, sql_patch)</span><input value={form.denyKinds} onChange={(e) => setForm({ ...form, denyKinds: e.target.value })} /></label>
      <div className="row-actions">
        <button type="button" className="primary" onClick={() => void save()}>Save</button>
        <button type="button" onClick={() => void runtime("policy_compile")}>Compile</button>
        <button type="button" onClick={() => void runtime("policy_simulate_impact")}>Simulate impact</button>
      </div>
      {output && (<><h4>Runtime output</h4><pre className="mono small">{output}</pre></>)}
    </section>
  );
}

export function PoliciesTab() {
  return (
    <div className="policies">
      <LlmPanel />
      <PolicyPanel />
      <PolicyAsCode />
    </div>
  );
}
