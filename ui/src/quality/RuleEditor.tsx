// The rule editor: drafting with AI, the fields, the expectation list and the raw document.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { asList } from "../common/asList";
import { holderIn, newRecordId } from "../common/freeId";
import { bindingCalls, changeKind, checkSave, EXPECTATION_KINDS, expectationId, kindInfo, newRuleDocument, parseRuleDocument, ruleIdFromName, setField, type Expectation, type ExpectationKind, type RuleDocument } from "./ruleDocument";
import { CopyButton } from "../common/CopyButton";
import { listContracts, type Contract } from "./ContractsTab";
import { RuleScopeNote } from "./RuleScopeNote";
import type { RuleRow } from "./ruleStats";

const SEVERITIES: [string, string, string][] = [
  ["info", "Info", "Observe only — never blocks."],
  ["warn", "Warn", "Highlights failure, run continues."],
  ["block", "Block", "Halts the gate if any row fails."],
];

// A question asked while the editor is open; `seq` tells the same words asked twice apart.
export interface RuleIntent {
  text: string;
  seq: number;
}

// A new rule's id, checked against the stored rules (as many as the store lists at once).
async function newRuleId(id: string, typedByHand: boolean): Promise<string> {
  const rules = asList<RuleRow & { rule_id?: string }>(await invoke("list_dq_rules", { limit: 1000 }));
  return newRecordId(id, typedByHand, holderIn(rules, (r) => r.rule_id ?? r.id, (r) => r.name));
}

export function RuleEditor({ rule, table, columns, intent: asked, onSaved, onCancel, onBanner }: { rule: RuleRow | null; table?: string | null; columns?: string[]; intent?: RuleIntent; onSaved: () => void; onCancel: () => void; onBanner: (text: string | null) => void }) {
  const [doc, setDoc] = useState<RuleDocument>(() => parseRuleDocument(rule?.rule_json) ?? newRuleDocument(table ?? null, Date.now()));
  const [name, setName] = useState(rule?.name ?? "");
  const [ruleId, setRuleId] = useState(rule?.id ?? "");
  const [idEdited, setIdEdited] = useState(!!rule);
  // The id the rule is stored under: an opened rule's, or a new one's once its first save stored
  // it (the next Save, after a failed binding say, saves that same rule again).
  const [storedId, setStoredId] = useState<string | null>(rule?.id ?? null);
  const [severity, setSeverity] = useState(rule?.severity ?? "warn");
  const [contracts, setContracts] = useState<Contract[]>([]);
  const [stored, setStored] = useState<string | null>(null);
  const [chosen, setChosen] = useState<string | null>(null);
  const [intent, setIntent] = useState(asked?.text ?? "");
  const [drafting, setDrafting] = useState(false);
  const [warnings, setWarnings] = useState<string[]>([]);
  const [message, setMessage] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [raw, setRaw] = useState(false);

  useEffect(() => {
    void listContracts().then(setContracts);
    if (rule) void safeInvoke<{ contract_id?: string; contractId?: string } | null>("semantic_contract_get_binding_for_rule", { ruleId: rule.id }).then((b) => {
      const id = b?.contract_id ?? b?.contractId ?? null;
      setStored(id);
      setChosen(id);
    });
  }, [rule]);

  // The screen's ask bar fills the drafting box of the open editor too, not only a new one.
  useEffect(() => {
    if (asked) setIntent(asked.text);
  }, [asked]);

  // Until edited by hand or stored, a new rule's id follows its name.
  const rename = (text: string) => {
    setName(text);
    if (!idEdited && storedId === null) setRuleId(text.trim() ? ruleIdFromName(text, Date.now()) : "");
  };

  const draft = async () => {
    if (!intent.trim()) return;
    setDrafting(true);
    try {
      const context = table || columns?.length ? { table: table ?? null, columns: columns ?? [] } : undefined;
      const answer = await invoke<[string, string[]]>("draft_dq_rule_from_nl", { intent: intent.trim(), ...(context ? { context } : {}) });
      const next = parseRuleDocument(Array.isArray(answer) ? answer[0] : null);
      const notes = Array.isArray(answer?.[1]) ? answer[1] : [];
      if (!next) return setWarnings([...notes, "Drafted payload was not valid JSON; using the raw rule."]);
      setDoc(next);
      if (!name.trim() && next.name_suggestion) rename(next.name_suggestion);
      setSeverity(next.severity_default || severity);
      setWarnings(notes);
    } catch (e) {
      setWarnings([errorText(e)]);
    } finally {
      setDrafting(false);
    }
  };

  const save = async () => {
    const check = checkSave({ ruleId, name, doc, severity }, Date.now());
    if (!check.ok) return setMessage(check.message);
    setSaving(true);
    setMessage(null);
    const args = { ...check.args };
    try {
      // A stored rule keeps its id; a new one's is checked, and the id taken is the one shown.
      if (storedId !== null) args.ruleId = storedId;
      else {
        args.ruleId = await newRuleId(args.ruleId, idEdited && ruleId.trim() !== "");
        setRuleId(args.ruleId);
      }
    } catch (e) {
      setSaving(false);
      return setMessage(errorText(e));
    }
    try {
      // A new rule's id is refused by the back end too when another rule holds it (the list read
      // here stops at 1,000).
      await invoke("upsert_dq_rule", { ...args, create: storedId === null });
      setStoredId(args.ruleId);
    } catch (e) {
      setSaving(false);
      // The store's own refusal says what to change ("expectations[0] expectation not_null requires column").
      onBanner(errorText(e));
      return setMessage(errorText(e));
    }
    try {
      // Each step taken is kept, so a retry sends only what is left.
      for (const [cmd, call] of bindingCalls(args.ruleId, stored, chosen)) {
        await invoke(cmd, call);
        setStored(cmd === "semantic_contract_unbind_rule" ? null : chosen);
      }
    } catch (e) {
      setSaving(false);
      return setMessage(`Rule saved, but binding update failed: ${errorText(e)}`);
    }
    setSaving(false);
    onSaved();
  };

  const updateExpectation = (i: number, next: Expectation) => setDoc({ ...doc, expectations: doc.expectations.map((e, j) => (j === i ? next : e)) });

  return (
    <section className="rule-editor form-area" aria-label="Rule editor">
      <h3>{rule ? "Edit rule" : "Draft a new rule"}</h3>
      <p className="muted small">Start with AI, or author the expectations directly. Save attaches the rule to its scope.</p>
      {!rule && (
        <div className="row">
          <input aria-label="Describe the rule" value={intent} onChange={(e) => setIntent(e.target.value)} onKeyDown={(e) => e.key === "Enter" && void draft()} placeholder={table ? `e.g. email in ${table} must be RFC5322 and never null` : "e.g. orders.total must be between 0 and 1,000,000"} />
          <button onClick={() => void draft()} disabled={drafting || !intent.trim()}>{drafting ? "Drafting…" : "Draft"}</button>
        </div>
      )}
      {warnings.map((w, i) => <p key={i} className="warning-text small">{w}</p>)}
      <label>Name<input value={name} onChange={(e) => rename(e.target.value)} placeholder="Orders must have non-null totals" /></label>
      <label>Rule id<input value={ruleId} onChange={(e) => { setIdEdited(true); setRuleId(e.target.value); }} placeholder="orders_totals_not_null" disabled={storedId !== null} /></label>
      <fieldset className="severity">
        <legend>Severity</legend>
        {SEVERITIES.map(([id, label, note]) => (
          <label key={id} className="check"><input type="radio" name="severity" checked={severity === id} onChange={() => setSeverity(id)} />{label} <span className="muted small">{note}</span></label>
        ))}
      </fieldset>
      <label>
        Bound semantic contract
        <select value={chosen ?? ""} onChange={(e) => setChosen(e.target.value || null)}>
          <option value="">— None —</option>
          {contracts.map((c) => <option key={c.id} value={c.id}>{`${c.name ?? c.id} · v${c.version ?? 1} · ${c.dataset_id ?? ""}`}</option>)}
        </select>
      </label>
      <label>Scope (pipeline id, dataset, tag, or 'global')<input value={doc.scope} onChange={(e) => setDoc({ ...doc, scope: e.target.value })} /><RuleScopeNote /></label>
      <h4>Expectations</h4>
      {doc.expectations.length === 0 && <p className="muted small">No expectations yet — Draft one with AI at the top, or add manually.</p>}
      {doc.expectations.map((e, i) => (
        <div key={e.id} className="expectation">
          <div className="row">
            <select aria-label="Expectation kind" value={e.expectation} onChange={(ev) => updateExpectation(i, changeKind(e, ev.target.value as ExpectationKind))}>
              {EXPECTATION_KINDS.map((k) => <option key={k.kind} value={k.kind}>{k.label}</option>)}
            </select>
            <span className="muted small">{kindInfo(e.expectation)?.help}</span>
            <button className="ghost" onClick={() => setDoc({ ...doc, expectations: doc.expectations.filter((_, j) => j !== i) })}>Remove expectation</button>
          </div>
          <div className="row">
            {(kindInfo(e.expectation)?.fields ?? []).map((f) => (
              <input key={f} aria-label={FIELD_LABELS[f] ?? f} placeholder={FIELD_LABELS[f] ?? f} defaultValue={Array.isArray(e[f]) ? (e[f] as string[]).join(", ") : e[f] === undefined ? "" : String(e[f])} onChange={(ev) => updateExpectation(i, setField(e, f, ev.target.value))} />
            ))}
          </div>
        </div>
      ))}
      <div className="row-actions">
        <button onClick={() => setDoc({ ...doc, expectations: [...doc.expectations, { id: expectationId(Date.now()), expectation: "not_null" }] })}>Add expectation</button>
      </div>
      <div className="row-actions">
        <span className="mono small">dq_rule_v1</span>
        <button className="link" onClick={() => setRaw(!raw)}>{raw ? "Hide raw JSON" : "Show raw JSON"}</button>
        <CopyButton className="link" text={() => JSON.stringify(doc, null, 2)} />
      </div>
      {raw && <pre className="json-block mono small">{JSON.stringify(doc, null, 2)}</pre>}
      {message && <p className="error-text" role="alert">{message}</p>}
      <div className="row-actions">
        <button className="primary" onClick={() => void save()} disabled={saving}>{saving ? "Saving…" : "Save rule"}</button>
        <button onClick={onCancel}>Cancel</button>
      </div>
    </section>
  );
}

const FIELD_LABELS: Partial<Record<keyof Expectation, string>> = {
  column: "Column",
  values: "Accepted values (comma-separated)",
  min: "Min",
  max: "Max",
  pattern: "Pattern",
  max_age_hours: "Max age (hours)",
  sql: "SQL (fails if rows returned)",
};
