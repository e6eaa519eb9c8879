// Contracts: ODCS documents saved after a parse check, compared, versioned, checked for
// consumption and exported.
import { useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { parseContract } from "./contractText";
import { useSemanticSearch } from "./useSemanticSearch";

export interface Contract {
  id: string;
  name?: string;
  version?: number;
  status?: string;
  dataset_id?: string | null;
  odcs_json?: string;
}

export const listContracts = () => safeInvoke<Contract[]>("semantic_contract_list", { datasetId: null, limit: 500 }).then((c) => (Array.isArray(c) ? c : []));
const NO_CONTRACTS: Contract[] = [];

export function ContractsTab({ searchAvailable = null }: { searchAvailable?: boolean | null }) {
  const [text, setText] = useState("");
  const [requireExt, setRequireExt] = useState(true);
  const [selected, setSelected] = useState<string | null>(null);
  const [other, setOther] = useState("");
  const [signals, setSignals] = useState({ qualityPassRatio: "0.99", freshnessAgeMinutes: "60", hasProvenance: true, rowCount: "1000" });
  const [out, setOut] = useState<string | null>(null);
  const search = useSemanticSearch<{ id?: string; contract_id?: string }>("semantic_search_contracts", searchAvailable);
  const listing = useLoader(listContracts);
  const contracts = listing.data ?? NO_CONTRACTS;
  const load = () => void listing.reload();

  const run = async (name: string, args: Record<string, unknown>, after?: () => void) => {
    try {
      const answer = await invoke(name, args);
      setOut(typeof answer === "string" ? answer : JSON.stringify(answer, null, 2));
      after?.();
    } catch (e) {
      setOut(errorText(e));
    }
  };
  const save = () => {
    const parsed = parseContract(text);
    if (!parsed.ok) return setOut(parsed.message);
    void run("semantic_contract_upsert", { odcsJson: parsed.odcsJson, requireVarnothExt: requireExt }, load);
  };
  const shown = search.hits ? search.hits.map((h) => contracts.find((c) => c.id === (h.contract_id ?? h.id))).filter((c): c is Contract => !!c) : contracts;
  const num = (v: string) => (v.trim() === "" || !Number.isFinite(Number(v)) ? null : Number(v));

  return (
    <section className="contracts form-area" aria-label="Contracts">
      <div className="section-head">
        <h2>Data contracts</h2>
        {search.available && <input aria-label="Semantic search" placeholder="Semantic search…" value={search.text} onChange={(e) => search.type(e.target.value)} />}
      </div>
      {search.error && <p className="error-text small">{search.error}</p>}
      <div className="catalog-split">
        <ul className="dataset-list" aria-label="Contract list">
          {shown.length === 0 && <li className="muted small">No contracts yet.</li>}
          {shown.map((c) => (
            <li key={c.id}>
              <button aria-pressed={selected === c.id} onClick={() => { setSelected(c.id); if (c.odcs_json) setText(c.odcs_json); }}>
                <strong>{c.name ?? c.id}</strong> <span className="muted small">v{c.version ?? 1} · {c.status ?? ""} · {c.dataset_id ?? ""}</span>
              </button>
            </li>
          ))}
        </ul>
        <div className="catalog-section">
          <label>ODCS document (JSON)<textarea rows={12} className="mono" value={text} onChange={(e) => setText(e.target.value)} spellCheck={false} /></label>
          <label className="check"><input type="checkbox" checked={requireExt} onChange={(e) => setRequireExt(e.target.checked)} />Require the product's extension keys</label>
          <div className="row-actions">
            <button className="primary" onClick={save}>Save contract</button>
            {selected && (
              <>
                <button onClick={() => void run("semantic_contract_export_odcs", { id: selected })}>Export ODCS</button>
                <button onClick={() => void run("semantic_contract_list_bindings", { contractId: selected })}>Bound rules</button>
                <button onClick={() => void run("semantic_contract_bump_version", { id: selected, kind: "minor" }, load)}>New minor version</button>
                <button onClick={() => void run("semantic_contract_bump_version", { id: selected, kind: "major" }, load)}>New major version</button>
                <button className="danger" onClick={() => void run("semantic_contract_delete", { id: selected }, () => { setSelected(null); load(); })}>Delete</button>
              </>
            )}
          </div>
          {selected && (
            <>
              <div className="row">
                <select aria-label="Compare with" value={other} onChange={(e) => setOther(e.target.value)}>
                  <option value="">Compare with…</option>
                  {contracts.filter((c) => c.id !== selected).map((c) => <option key={c.id} value={c.id}>{c.name ?? c.id} v{c.version ?? 1}</option>)}
                </select>
                <button disabled={!other} onClick={() => void run("semantic_contract_diff", { aId: selected, bId: other })}>Diff</button>
              </div>
              <fieldset>
                <legend>Consumption check</legend>
                <div className="row">
                  <label>Quality pass ratio<input value={signals.qualityPassRatio} onChange={(e) => setSignals({ ...signals, qualityPassRatio: e.target.value })} /></label>
                  <label>Freshness age (minutes)<input value={signals.freshnessAgeMinutes} onChange={(e) => setSignals({ ...signals, freshnessAgeMinutes: e.target.value })} /></label>
                  <label>Row count<input value={signals.rowCount} onChange={(e) => setSignals({ ...signals, rowCount: e.target.value })} /></label>
                  <label className="check"><input type="checkbox" checked={signals.hasProvenance} onChange={(e) => setSignals({ ...signals, hasProvenance: e.target.checked })} />Has provenance</label>
                </div>
                <button onClick={() => void run("semantic_contract_evaluate_consumption", { contractId: selected, qualityPassRatio: num(signals.qualityPassRatio), freshnessAgeMinutes: num(signals.freshnessAgeMinutes), hasProvenance: signals.hasProvenance, rowCount: num(signals.rowCount) })}>Check consumption</button>
              </fieldset>
            </>
          )}
          {out && <pre className="json-block mono small">{out}</pre>}
        </div>
      </div>
    </section>
  );
}
