// "Add data-quality rule": a check wizard (or raw JSON), optionally filled from a draft.
import { useState } from "react";
import { invoke } from "../../bridge";
import { Dialog } from "../../common/Dialog";
import { useAction } from "../../common/useAction";
import { RuleScopeNote } from "../../quality/RuleScopeNote";
import { CodeField } from "../CodeField";
import { DraftBox, recordOutcome, type Draft } from "../DraftBox";
import { CHECKS, checkOf, defaultRuleName, formFromDraft, ruleId, ruleJson, ruleSql, type CheckKey, type RuleInput } from "./dqRuleForm";

export function DqRuleDialog({ onClose, onSaved }: { onClose: () => void; onSaved: () => void }) {
  const [input, setInput] = useState<RuleInput>({ check: "not_null", column: "", value: "" });
  const [name, setName] = useState("");
  const [severity, setSeverity] = useState<"warn" | "block">("warn");
  const [scope, setScope] = useState("global");
  const [raw, setRaw] = useState<string | null>(null);
  const [draft, setDraft] = useState<Draft | null>(null);
  const { busy, error, run } = useAction();
  const [now] = useState(() => Date.now());
  const check = checkOf(input.check);
  const json = raw ?? ruleJson(input, scope, now);

  const fromDraft = (d: Draft) => {
    const form = formFromDraft(d.json);
    setDraft(d);
    if (form) {
      setInput(form.input);
      setScope(form.scope);
      setName(form.name);
      setSeverity(form.severity);
    }
    setRaw(d.json);
  };
  const save = () =>
    run(async () => {
      // Always a new rule: an id another rule holds is refused rather than written over.
      await invoke("upsert_dq_rule", { ruleId: ruleId(), name: name.trim() || defaultRuleName(input), ruleJson: json, severity, create: true });
      recordOutcome(draft, json);
      onSaved();
    });

  return (
    <Dialog
      title="Add data-quality rule"
      className="form-area rule-dialog"
      onClose={onClose}
      closeButton={{ text: "Cancel" }}
      actions={<button type="button" className="primary" disabled={busy} onClick={() => void save()}>{busy ? "Saving…" : "Save rule"}</button>}
    >
      <DraftBox kind="dq" context={{ table: null, columns: [], dialect_note: "" }} examples={["amount can't be null on orders", "customer_id must be unique", "gross_sales between 0 and 1,000,000"]} onDraft={fromDraft} />
      <label>
        Rule name (optional)
        <input value={name} placeholder={defaultRuleName(input)} onChange={(e) => setName(e.target.value)} />
        <span className="small muted">If left blank, we'll name it after the check.</span>
      </label>
      <label>
        Column
        <input value={input.column} placeholder="e.g. orders.amount" disabled={!check.needsColumn} onChange={(e) => setInput({ ...input, column: e.target.value })} />
        <span className="small muted">Column the check runs against.</span>
      </label>
      <label>
        Check
        <select value={input.check} onChange={(e) => setInput({ ...input, check: e.target.value as CheckKey })}>
          {CHECKS.map((c) => <option key={c.key} value={c.key}>{c.label}</option>)}
        </select>
        <span className="small muted">{check.help}</span>
      </label>
      {check.needsValue &&
        (input.check === "sql" ? (
          <div className="field-block"><span>SQL</span><CodeField language="sql" label="SQL" rows={4} value={input.value} onChange={(v) => setInput({ ...input, value: v })} /></div>
        ) : (
          <label>{check.valueLabel}<input value={input.value} onChange={(e) => setInput({ ...input, value: e.target.value })} /></label>
        ))}
      <label>
        Severity
        <select value={severity} onChange={(e) => setSeverity(e.target.value as "warn" | "block")}>
          <option value="warn">Warn — surface in report</option>
          <option value="block">Block — fails the run</option>
        </select>
        <span className="small muted">{severity === "block" ? "Run stops if this fails." : "Run continues; failure is logged."}</span>
      </label>
      <label>
        Applies to
        <input value={scope} onChange={(e) => setScope(e.target.value)} />
        <span className="small muted">Pipeline id, dataset id, tag, or `global`.</span>
        <RuleScopeNote />
      </label>
      <p className="small">SQL we'll run (placeholder <code>{"{{data_sql}}"}</code> is the upstream step's output)</p>
      <pre className="mono small">{ruleSql(input)}</pre>
      <button type="button" className="link" onClick={() => setRaw(raw === null ? json : null)}>Edit raw rule JSON</button>
      {raw !== null ? (
        <div className="field-block">
          <span>Rule JSON</span>
          <span className="small muted">Overrides the wizard inputs above.</span>
          <CodeField language="json" label="Rule JSON" rows={8} value={raw} onChange={setRaw} />
        </div>
      ) : (
        <span className="chip">Saving: {new TextEncoder().encode(json).length} bytes</span>
      )}
      {error && <p className="error-text small" role="alert">{error}</p>}
    </Dialog>
  );
}
