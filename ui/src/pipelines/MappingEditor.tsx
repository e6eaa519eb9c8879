// The column-mapping editor: rows of source, target and expression, with auto-map and
// validation against a semantic contract.
import { useEffect, useState } from "react";
import { errorText, invoke } from "../bridge";
import { invokeList } from "./invokeList";
import type { ColumnMapEntry } from "./specModel";

interface Contract {
  id: string;
  name: string;
  version?: string | number;
}

interface Props {
  entries: ColumnMapEntry[];
  sourceColumns: string[];
  onChange: (entries: ColumnMapEntry[]) => void;
}

// Contracts are read once per page.
let contracts: Promise<Contract[]> | null = null;
const loadContracts = () => (contracts ??= invokeList<Contract>("semantic_contract_list", { limit: 500 }));

const complete = (e: ColumnMapEntry) => !!e.src.trim() && !!e.tgt.trim();
const shape = (l: ColumnMapEntry[]) => JSON.stringify(l.map((e) => [e.src.trim(), e.tgt.trim(), e.expr?.trim() ?? ""]));
const sameEntries = (a: ColumnMapEntry[], b: ColumnMapEntry[]) => shape(a) === shape(b);

export function MappingEditor({ entries, sourceColumns, onChange }: Props) {
  const [list, setList] = useState<ColumnMapEntry[]>(entries);
  const [options, setOptions] = useState<Contract[]>([]);
  const [contract, setContract] = useState("");
  const [unmapped, setUnmapped] = useState(false);
  const [message, setMessage] = useState<{ ok: boolean; text: string } | null>(null);
  useEffect(() => void loadContracts().then(setOptions), []);
  // A new step text resets the rows unless it only echoes what is being typed here.
  useEffect(() => setList((cur) => (sameEntries(cur.filter(complete), entries) ? cur : entries)), [entries]);

  // Rows with blanks live only here until both ends are filled; the step keeps complete ones.
  const update = (next: ColumnMapEntry[]) => {
    setList(next);
    onChange(next.filter(complete));
  };
  const set = (i: number, key: keyof ColumnMapEntry, value: string) => {
    const next = list.map((e, j) => (j === i ? { ...e, [key]: value } : e));
    if (key === "expr" && !value.trim()) delete next[i].expr;
    update(next);
  };

  const autoMap = async () => {
    if (!contract) return setMessage({ ok: false, text: "Pick a target contract first." });
    if (!sourceColumns.length) return setMessage({ ok: false, text: "No source columns available to match against." });
    try {
      const s = await invoke<ColumnMapEntry[]>("mapping_suggest_columns", { sourceColumns, targetContractId: contract });
      update((Array.isArray(s) ? s : []).filter((e) => e.src && e.tgt));
    } catch (e) {
      setMessage({ ok: false, text: errorText(e) });
    }
  };
  const validate = async () => {
    if (!contract) return setMessage({ ok: false, text: "Pick a target contract to validate against." });
    try {
      const r = await invoke<{ ok: boolean; errors?: string[]; warnings?: string[] }>("mapping_validate", { targetContractId: contract, mapping: list });
      const warn = r.warnings?.length ? ` Warnings: ${r.warnings.join("; ")}` : "";
      setMessage(r.ok ? { ok: true, text: `Mapping is valid.${warn}` } : { ok: false, text: `${(r.errors ?? []).join("; ")}${warn}` });
    } catch (e) {
      setMessage({ ok: false, text: errorText(e) });
    }
  };

  const shown = list.map((e, i) => ({ e, i })).filter(({ e }) => !unmapped || !e.src.trim());
  return (
    <div className="mapping-editor">
      <div className="row">
        <label className="grow">
          Target contract
          <select value={contract} onChange={(e) => setContract(e.target.value)}>
            <option value="">— None —</option>
            {options.map((c) => <option key={c.id} value={c.id}>{c.name} · v{c.version}</option>)}
          </select>
        </label>
        <button type="button" title={sourceColumns.length ? "Auto-map by name + type" : "Provide source columns to enable auto-map"} disabled={!contract || !sourceColumns.length} onClick={autoMap}>Auto-map</button>
        <button type="button" onClick={validate}>Validate</button>
      </div>
      {message && <p className={`small ${message.ok ? "ok" : "error-text"}`}>{message.text}</p>}
      <div className="row">
        <span className="chip">{list.length} mapping{list.length === 1 ? "" : "s"}</span>
        <button type="button" aria-pressed={unmapped} onClick={() => setUnmapped((u) => !u)}>{unmapped ? "Showing unmapped" : "Show only unmapped"}</button>
      </div>
      {list.length === 0 ? (
        <p className="small muted">No mappings yet. Click “+ Add mapping” or “Auto-map” to get started.</p>
      ) : shown.length === 0 ? (
        <p className="small muted">All mappings are filled in. Toggle “Show only unmapped” to see everything.</p>
      ) : (
        <div className="mapping-rows" role="table" aria-label="Column mapping">
          <div role="row" className="mapping-row head"><span role="columnheader">Source column</span><span role="columnheader">Target column</span><span role="columnheader">Expression (optional)</span><span /></div>
          {shown.map(({ e, i }) => (
            <div role="row" className="mapping-row" key={i}>
              {sourceColumns.length ? (
                <select aria-label="Source column" value={e.src} onChange={(x) => set(i, "src", x.target.value)}>
                  <option value="">src_column</option>
                  {sourceColumns.map((c) => <option key={c}>{c}</option>)}
                </select>
              ) : (
                <input aria-label="Source column" placeholder="src_column" value={e.src} onChange={(x) => set(i, "src", x.target.value)} />
              )}
              <input aria-label="Target column" placeholder="target_column" value={e.tgt} onChange={(x) => set(i, "tgt", x.target.value)} />
              <input aria-label="Expression (optional)" placeholder="defaults to src" value={e.expr ?? ""} onChange={(x) => set(i, "expr", x.target.value)} />
              <button type="button" aria-label="Remove mapping" onClick={() => update(list.filter((_, j) => j !== i))}>×</button>
            </div>
          ))}
        </div>
      )}
      <button type="button" onClick={() => setList([...list, { src: "", tgt: "" }])}>+ Add mapping</button>
    </div>
  );
}
