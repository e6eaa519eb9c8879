// The Profile screen: a table navigator with key tables, the selected table's column cards by
// role, and a column inspector. Profiling is the back end's; only a schema naming tables is sent.
import { useEffect, useRef, useState } from "react";
import { emitPageEvent, errorText, invoke, safeInvoke } from "../bridge";
import { schemaTextOf, tableNames } from "../ask/schemaText";
import { columnRole, formatNumber, meanPosition, PINNED_PREFERENCE, PROFILE_OPTIONS, readPinned, shouldProfile, tableList, type ColumnRole, type ProfiledColumn, type ProfiledTable } from "./profileRules";
import "./profile.css";

const TABS: [ColumnRole | "all", string][] = [["all", "All"], ["metric", "Metrics"], ["dimension", "Dimensions"], ["timestamp", "Time"], ["id", "IDs"], ["text", "Text"]];

export function ProfileScreen() {
  const [schemaText, setSchemaText] = useState("{}");
  const [tables, setTables] = useState<ProfiledTable[]>([]);
  const [pinned, setPinned] = useState<Set<string>>(new Set());
  const [filter, setFilter] = useState("");
  const [picked, setPicked] = useState<string | null>(null);
  const [column, setColumn] = useState<string | null>(null);
  const [tab, setTab] = useState<ColumnRole | "all">("all");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  const profile = async (schema: string) => {
    if (running.current || !shouldProfile(schema)) return;
    running.current = true;
    setBusy(true);
    try {
      const answer = await invoke("profile_data_source", { schemaJson: schema, options: PROFILE_OPTIONS });
      const parsed = typeof answer === "string" ? JSON.parse(answer) : answer;
      setTables(Array.isArray(parsed?.tables) ? parsed.tables : []);
      setError("");
    } catch (e) {
      setError(`${errorText(e)} — try refreshing, or check that a data source is mounted in Connect.`);
    } finally {
      running.current = false;
      setBusy(false);
    }
  };

  useEffect(() => {
    void (async () => {
      const schema = schemaTextOf((await safeInvoke("get_schema_info")) ?? {});
      setSchemaText(schema);
      const prefs = await safeInvoke<{ name: string; payload: unknown }[]>("list_workspace_preferences");
      setPinned(readPinned(Array.isArray(prefs) ? prefs.find((p) => p.name === PINNED_PREFERENCE)?.payload : null));
      await profile(schema);
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const togglePin = (name: string) => {
    const next = new Set(pinned);
    if (next.has(name)) next.delete(name);
    else next.add(name);
    setPinned(next);
    void safeInvoke("save_workspace_preference", { name: PINNED_PREFERENCE, payload: JSON.stringify({ tables: [...next] }) });
  };

  const list = tableList(tables.map((t) => t.name), tableNames(schemaText), filter, pinned);
  const all = [...list.pinned, ...list.rest];
  const selected = picked ?? all[0] ?? null;
  const table = tables.find((t) => t.name.toLowerCase() === (selected ?? "").toLowerCase()) ?? null;
  const columns = table?.columns ?? [];
  const shown = columns.filter((c) => tab === "all" || columnRole(c) === tab);
  const current = columns.find((c) => c.name === column) ?? null;
  const ask = (text: string) => emitPageEvent("zolan:ambient-ask", { prompt: text, stage: "profile" });

  const navRow = (name: string) => {
    const t = tables.find((x) => x.name.toLowerCase() === name.toLowerCase());
    const isPinned = pinned.has(name);
    return (
      <li key={name} className={name === selected ? "on" : ""}>
        <button type="button" className="link" onClick={() => { setPicked(name); setColumn(null); }}>{name}</button>
        {t && <span className="badge" title={`${t.columns.length} columns`}>{t.columns.length}c</span>}
        <button type="button" className="pin" aria-pressed={isPinned} title={isPinned ? "Remove from key tables" : "Mark as key table — AI will always use this when generating queries and pipelines"} onClick={() => togglePin(name)}>
          {isPinned ? "★" : "☆"}
        </button>
      </li>
    );
  };

  return (
    <div className="profile-screen" data-phase="profile">
      {error && <p role="alert" className="profile-error">{error}</p>}
      <nav className="profile-nav" aria-label="Datasets">
        <h3>Data catalog</h3>
        <p className="muted small">Select a table to profile and query.</p>
        <label className="sr-only" htmlFor="profile-filter">Filter tables</label>
        <input id="profile-filter" value={filter} onChange={(e) => setFilter(e.target.value)} placeholder="Filter tables" />
        {all.length === 0 && <p className="muted small">{filter ? "No tables match your filter." : "No tables yet. Mount a data source in Connect to populate the catalog."}</p>}
        {list.pinned.length > 0 && <h4>Pinned</h4>}
        <ul>{list.pinned.map(navRow)}</ul>
        {list.pinned.length > 0 && list.rest.length > 0 && <h4>All tables</h4>}
        <ul>{list.rest.map(navRow)}</ul>
      </nav>
      <section className="profile-board" aria-label="Profile">
        <header>
          <h2>Profile {selected && <span className="muted">{selected}</span>}</h2>
          <button type="button" onClick={() => void profile(schemaText)} disabled={busy}>{busy ? "Profiling…" : "Refresh profile"}</button>
        </header>
        {!selected || !table ? (
          <div className="profile-empty">
            <h3>{selected ? `No profile for ${selected}` : "Pick a dataset to begin"}</h3>
            <p className="muted">{selected ? "This table isn't in the latest profile snapshot. Run Profile to sample it now." : "Select a table from the navigator to inspect its columns. Zolan profiles up to 48 columns per table."}</p>
            <button type="button" onClick={() => void profile(schemaText)} disabled={busy}>{busy ? "Profiling…" : "Profile now"}</button>
          </div>
        ) : (
          <>
            <div className="tabs" role="tablist">
              {TABS.map(([id, label]) => (
                <button key={id} role="tab" aria-selected={tab === id} className={`tab ${tab === id ? "on" : ""}`} onClick={() => setTab(id)}>
                  {label} {id === "all" ? columns.length : columns.filter((c) => columnRole(c) === id).length}
                </button>
              ))}
            </div>
            <div className="column-cards">
              {shown.map((c) => <ColumnCard key={c.name} column={c} onPick={() => setColumn(c.name)} on={c.name === column} />)}
            </div>
          </>
        )}
      </section>
      <aside className="profile-inspector" aria-label="Column inspector">
        {!current ? (
          <>
            <h3>Pick a column card</h3>
            <p className="muted small">The inspector shows distribution details, role hints, and AI actions for the selected column.</p>
          </>
        ) : (
          <>
            <p className="muted small">{selected} · {columnRole(current)}</p>
            <h3>{current.name}</h3>
            <p className="muted small">{current.data_type} · {current.nullable ? "nullable" : "not null"}</p>
            <dl>
              <dt>Null rate</dt><dd>{current.null_rate === undefined ? "—" : `${(current.null_rate * 100).toFixed(1)}%`}</dd>
              <dt>Distinct (est.)</dt><dd>{formatNumber(current.distinct_estimate, "inspector")}</dd>
              {current.numeric_summary && (["min", "max", "mean"] as const).map((k) => [<dt key={`${k}t`}>{k}</dt>, <dd key={`${k}d`}>{formatNumber(current.numeric_summary?.[k], "inspector")}</dd>])}
            </dl>
            <button type="button" onClick={() => ask(`Tell me about the ${current.name} column in ${selected ?? "this dataset"}.`)}>Ask Zolan</button>
          </>
        )}
      </aside>
    </div>
  );
}

function ColumnCard({ column: c, onPick, on }: { column: ProfiledColumn; onPick: () => void; on: boolean }) {
  const role = columnRole(c);
  const top = (c.top_values ?? []).slice(0, 4);
  const most = Math.max(1, ...top.map((t) => t.count_estimate));
  return (
    <button type="button" className={`column-card role-${role} ${on ? "on" : ""}`} onClick={onPick}>
      <strong>{c.name}</strong> <span className="muted small">{c.data_type}</span>
      <span className="small">NULL {c.null_rate === undefined ? "—" : `${Math.round(c.null_rate * 100)}%`} · DISTINCT {formatNumber(c.distinct_estimate, "card")}</span>
      {role === "metric" && c.numeric_summary ? (
        <span className="range small">
          {formatNumber(c.numeric_summary.min, "card")}
          <span className="range-bar"><span className="range-mean" style={{ left: `${meanPosition(c.numeric_summary)}%` }} /></span>
          {formatNumber(c.numeric_summary.max, "card")}
        </span>
      ) : role === "timestamp" ? (
        <span className="small">Time column · {c.data_type}</span>
      ) : role === "id" ? (
        <span className="small">Candidate key · High distinct count — likely an identifier.</span>
      ) : top.length ? (
        top.map((t, i) => (
          <span key={i} className="top-value small">
            <span className="top-bar" style={{ width: `${Math.max(2, (t.count_estimate / most) * 100)}%` }} />
            {t.value === "" || t.value == null ? "∅" : String(t.value)}
          </span>
        ))
      ) : (
        <span className="small muted">No distribution available.</span>
      )}
    </button>
  );
}
