// The Profile screen: a table navigator with key tables, the selected table's column cards by
// role, and a column inspector. Profiling is the back end's; only a schema naming tables is sent.
import { useEffect, useRef, useState, type FormEvent } from "react";
import { emitPageEvent, errorText, invoke, safeInvoke } from "../bridge";
import { schemaTextOf, tableNames } from "../ask/schemaText";
import { columnRole, formatNumber, meanPosition, PINNED_PREFERENCE, PROFILE_OPTIONS, readPinned, shouldProfile, tableList, type ColumnRole, type ProfiledColumn, type ProfiledTable } from "./profileRules";
import { askPrefix, panelForKey, panelKey, panelOpen, PROFILE_LAYOUT, profileColumns, profileTiles, visibleColumns } from "./profileLayout";
import { readText, writeText } from "../prefs/storage";
import { PanelEdge } from "../common/PanelEdge";
import { useStore } from "../common/useStore";
import { activeConnection } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import { usePanelShares } from "../common/usePanelShares";
import "./profile.css";

const ROLE_ICONS: Record<ColumnRole, string> = { timestamp: "◷", id: "#", metric: "∑", dimension: "◆", text: "¶" };

function usePanel(panel: "nav" | "inspector"): [boolean, () => void] {
  const [open, setOpen] = useState(() => panelOpen(panel, readText(panelKey(panel)), window.innerWidth));
  const toggle = () =>
    setOpen((o) => {
      writeText(panelKey(panel), o ? "0" : "1");
      return !o;
    });
  return [open, toggle];
}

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
  const [nullsOnly, setNullsOnly] = useState(false);
  const [question, setQuestion] = useState("");
  const [navOpen, toggleNav] = usePanel("nav");
  const [inspectorOpen, toggleInspector] = usePanel("inspector");
  const open = new Set([...(navOpen ? ["nav"] : []), ...(inspectorOpen ? ["inspector"] : [])]);
  const { shares, edge } = usePanelShares(PROFILE_LAYOUT, open);
  // Each engine the record names takes a new turn; only the current turn's schema and profile land.
  const epoch = useStore(activeConnection)?.session.epoch ?? null;
  const turn = useRef(0);
  // The turn whose profiling call is out, if any.
  const running = useRef<number | null>(null);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const panel = panelForKey(e, e.target);
      if (panel === "nav") toggleNav();
      if (panel === "inspector") toggleInspector();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });

  const profile = async (schema: string, mine = turn.current) => {
    if (running.current === mine || !shouldProfile(schema)) return;
    running.current = mine;
    setBusy(true);
    const sameEngine = sameEngineCheck();
    const lands = () => mine === turn.current && sameEngine();
    try {
      const answer = await invoke("profile_data_source", { schemaJson: schema, options: PROFILE_OPTIONS });
      if (!lands()) return;
      const parsed = typeof answer === "string" ? JSON.parse(answer) : answer;
      setTables(Array.isArray(parsed?.tables) ? parsed.tables : []);
      setError("");
    } catch (e) {
      if (lands()) setError(`${errorText(e)} — try refreshing, or check that a data source is mounted in Connect.`);
    } finally {
      if (running.current === mine) {
        running.current = null;
        setBusy(false);
      }
    }
  };

  // The schema and profile of the engine the record names, read again whenever it changes: the
  // old engine's tables, profile and picks are not shown, nor profiled on the new one.
  useEffect(() => {
    const mine = ++turn.current;
    running.current = null;
    setBusy(false);
    setSchemaText("{}");
    setTables([]);
    setError("");
    setPicked(null);
    setColumn(null);
    void (async () => {
      const schema = schemaTextOf((await safeInvoke("get_schema_info")) ?? {});
      if (mine !== turn.current) return;
      setSchemaText(schema);
      const prefs = await safeInvoke<{ name: string; payload: unknown }[]>("list_workspace_preferences");
      if (mine !== turn.current) return;
      setPinned(readPinned(Array.isArray(prefs) ? prefs.find((p) => p.name === PINNED_PREFERENCE)?.payload : null));
      await profile(schema, mine);
    })();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [epoch]);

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
  const shown = visibleColumns(columns, tab, nullsOnly);
  // A column the selected table no longer has is no longer selected.
  const current = columns.find((c) => c.name === column) ?? null;
  const ask = (text: string) => emitPageEvent("zolan:ambient-ask", { prompt: text, stage: "profile" });
  const tiles = profileTiles(columns);
  const selectedPinned = !!selected && pinned.has(selected);
  const pick = (name: string) => {
    setColumn(name);
    if (!inspectorOpen) toggleInspector();
  };
  const sendQuestion = (e: FormEvent) => {
    e.preventDefault();
    const text = question.trim();
    if (!text) return;
    ask(`${askPrefix(selected, current?.name ?? null)}${text}`);
    setQuestion("");
  };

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
    <div className={`profile-screen form-area ${navOpen ? "" : "nav-closed"} ${inspectorOpen ? "" : "inspector-closed"}`} data-phase="profile"
      style={{ gridTemplateColumns: profileColumns(shares, navOpen, inspectorOpen) }}>
      {error && <p role="alert" className="profile-error">{error}</p>}
      {navOpen ? (
      <nav className="profile-nav" aria-label="Datasets">
        <PanelEdge label="Resize Datasets" side="right" {...edge("nav")} />
        <div className="pane-head">
          <span className="muted small">Model</span>
          <button type="button" className="pane-toggle" onClick={toggleNav}>Hide Datasets ([)</button>
        </div>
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
      ) : (
        <button type="button" className="pane-toggle edge" onClick={toggleNav}>Show Datasets ([)</button>
      )}
      <section className="profile-board" aria-label="Profile">
        <header>
          <h2>Profile {selected && <span className="muted">{selected}</span>} {selectedPinned && <span className="chip" title="Pinned to evidence pack">★</span>}</h2>
          <span className="row">
            <button type="button" onClick={() => void profile(schemaText)} disabled={busy}>{busy ? "Profiling…" : "Refresh profile"}</button>
            {selected && <button type="button" aria-pressed={selectedPinned} onClick={() => togglePin(selected)}>{selectedPinned ? "Pinned" : "Pin to evidence"}</button>}
          </span>
        </header>
        {!selected || !table ? (
          <div className="profile-empty">
            <h3>{selected ? `No profile for ${selected}` : "Pick a dataset to begin"}</h3>
            <p className="muted">{selected ? "This table isn't in the latest profile snapshot. Run Profile to sample it now." : "Select a table from the navigator to inspect its columns. Zolan profiles up to 48 columns per table."}</p>
            <button type="button" onClick={() => void profile(schemaText)} disabled={busy}>{busy ? "Profiling…" : "Profile now"}</button>
          </div>
        ) : (
          <>
            <div className="tiles profile-tiles">
              <Tile label="Columns" n={tiles.columns} />
              <Tile label="Metrics" n={tiles.metrics} />
              <Tile label="Time cols" n={tiles.time} />
              <Tile label="ID cands" n={tiles.ids} />
              <Tile label="With nulls" n={tiles.withNulls} warn={tiles.withNulls > 0} />
              {table.row_count_estimate !== undefined && table.row_count_estimate !== null && <Tile label="Rows (est.)" n={table.row_count_estimate.toLocaleString()} />}
            </div>
            <div className="tabs" role="tablist">
              {TABS.map(([id, label]) => (
                <button key={id} role="tab" aria-selected={tab === id} className={`tab ${tab === id ? "on" : ""}`} onClick={() => setTab(id)}>
                  {label} {id === "all" ? columns.length : columns.filter((c) => columnRole(c) === id).length}
                </button>
              ))}
            </div>
            <label className="check nulls-only" title="Show only columns with at least one null">
              <input type="checkbox" role="switch" checked={nullsOnly} onChange={(e) => setNullsOnly(e.target.checked)} />
              Nulls only
            </label>
            {shown.length === 0 ? (
              <div className="profile-empty">
                <h3>No columns match the filter</h3>
                <p className="muted">Switch to "All" or try another role.</p>
              </div>
            ) : (
              <div className="column-cards">
                {shown.map((c) => <ColumnCard key={c.name} column={c} onPick={() => pick(c.name)} on={c.name === column} />)}
              </div>
            )}
          </>
        )}
      </section>
      {inspectorOpen ? (
      <aside className="profile-inspector" aria-label="Column inspector">
        <PanelEdge label="Resize Column inspector" side="left" {...edge("inspector")} />
        <div className="pane-head">
          <span className="muted small">Column inspector</span>
          <button type="button" className="pane-toggle" onClick={toggleInspector}>Hide Column inspector (])</button>
        </div>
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
            <h4>Core stats</h4>
            <dl>
              <dt>Null rate</dt><dd>{current.null_rate === undefined ? "—" : `${(current.null_rate * 100).toFixed(1)}%`}</dd>
              <dt>Distinct (est.)</dt><dd>{formatNumber(current.distinct_estimate, "inspector")}</dd>
              {current.numeric_summary && (["min", "max", "mean"] as const).map((k) => [<dt key={`${k}t`}>{k}</dt>, <dd key={`${k}d`}>{formatNumber(current.numeric_summary?.[k], "inspector")}</dd>])}
            </dl>
            {(current.top_values ?? []).length > 0 && (
              <>
                <h4>Top values</h4>
                <ol className="small">
                  {(current.top_values ?? []).slice(0, 8).map((t, i) => <li key={i}>{t.value === "" || t.value == null ? "∅" : String(t.value)} <span className="muted">{formatNumber(t.count_estimate, "inspector")}</span></li>)}
                </ol>
              </>
            )}
            {(current.role_hints ?? []).length > 0 && (
              <>
                <h4>Role hints</h4>
                <p className="small">{(current.role_hints ?? []).map((h) => <span key={h} className="chip">{h}</span>)}</p>
              </>
            )}
            {current.annotations && Object.keys(current.annotations).length > 0 && (
              <>
                <h4>Annotations</h4>
                <dl className="small">{Object.entries(current.annotations).map(([k, v]) => [<dt key={`${k}t`}>{k}</dt>, <dd key={`${k}d`}>{String(v)}</dd>])}</dl>
              </>
            )}
            <div className="row">
              {selected && <button type="button" onClick={() => togglePin(selected)}>{selectedPinned ? "Unpin table" : "Pin table"}</button>}
              <button type="button" onClick={() => ask(`Tell me about the ${current.name} column in ${selected ?? "this dataset"}.`)}>Ask Zolan</button>
            </div>
          </>
        )}
      </aside>
      ) : (
        <button type="button" className="pane-toggle edge" onClick={toggleInspector}>Show Column inspector (])</button>
      )}
      <form className="profile-ask" onSubmit={sendQuestion}>
        {selected && <span className="chip">{selected} · {table?.columns.length ?? 0} cols</span>}
        {current && <span className="chip">{current.name} · column</span>}
        <input aria-label="Ask about this table" placeholder="Ask about this table…" value={question} onChange={(e) => setQuestion(e.target.value)} />
        <button type="submit">Ask</button>
      </form>
    </div>
  );
}

function Tile({ label, n, warn = false }: { label: string; n: number | string; warn?: boolean }) {
  return (
    <div className={`tile ${warn ? "warn" : ""}`}>
      <span className="tile-n">{n}</span>
      <span className="muted small">{label}</span>
    </div>
  );
}

function ColumnCard({ column: c, onPick, on }: { column: ProfiledColumn; onPick: () => void; on: boolean }) {
  const role = columnRole(c);
  const top = (c.top_values ?? []).slice(0, 4);
  const most = Math.max(1, ...top.map((t) => t.count_estimate));
  return (
    <button type="button" className={`column-card role-${role} ${on ? "on" : ""}`} onClick={onPick}>
      <span className="card-head">
        <span className="role-icon" aria-hidden>{ROLE_ICONS[role]}</span>
        <strong>{c.name}</strong>
        <span className={`null-dot ${c.nullable ? "nullable" : ""}`} title={c.nullable ? "Nullable" : "Not null"} aria-label={c.nullable ? "Nullable" : "Not null"} />
      </span>
      <span className="muted small">{c.data_type}</span>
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
      {(c.role_hints ?? []).length > 0 && <span className="small">{(c.role_hints ?? []).slice(0, 2).map((h) => <span key={h} className="chip">{h}</span>)}</span>}
    </button>
  );
}
