import { useState } from "react";
import type { ActiveSession } from "../startup/startupReads";
import { datasetId } from "./quickSearch";

type Row = Record<string, unknown>;

interface Props {
  session: ActiveSession;
  datasets: Row[];
  selected: string | null;
  recent: string[];
  favorites: string[];
  onSearch: (query: string) => string | null;
  onOpen: (key: string) => void;
  onPick: (datasetId: string) => void;
  onToggleFavorite: (key: string) => void;
  onManage: () => void;
}

const DATASETS_SHOWN = 12;
const label = (key: string) => key.replace(/^(dataset|table):/, "");

// The data-setup sidebar: the active connection, quick search, the mounted tables, the catalog's
// datasets (the selected one grounds Ask), and the recent and favourite items.
export function DataSetupDrawer(props: Props) {
  const { session, datasets, selected, recent, favorites } = props;
  const [query, setQuery] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  const star = (key: string) => (
    <button className="ghost small" aria-label={favorites.includes(key) ? "Remove favourite" : "Add favourite"} onClick={() => props.onToggleFavorite(key)}>
      {favorites.includes(key) ? "★" : "☆"}
    </button>
  );

  return (
    <aside className="data-setup" aria-label="Data setup">
      <div className="panel-head">
        <h3>Data setup</h3>
      </div>
      <button className="source-row" onClick={props.onManage}>
        <strong>{session.label ?? "No connection"}</strong>
        <span className="muted small">{session.tables.length ? `${session.tables.length} tables mounted` : "Manage connections"}</span>
      </button>
      <form
        className="quick-search"
        onSubmit={(e) => {
          e.preventDefault();
          setMessage(props.onSearch(query));
        }}
      >
        <input placeholder="Find a table, dataset or screen…" value={query} onChange={(e) => setQuery(e.target.value)} aria-label="Quick search" />
      </form>
      {message && <p className="muted small">{message}</p>}
      {favorites.length > 0 && (
        <section>
          <h4>Favourites</h4>
          {favorites.map((k) => (
            <div className="list-row" key={k}>
              <button className="link" onClick={() => props.onOpen(k)}>{label(k)}</button>
              {star(k)}
            </div>
          ))}
        </section>
      )}
      {recent.length > 0 && (
        <section>
          <h4>Recent</h4>
          {recent.map((k) => (
            <div className="list-row" key={k}>
              <button className="link" onClick={() => props.onOpen(k)}>{label(k)}</button>
              {star(k)}
            </div>
          ))}
        </section>
      )}
      <section>
        <h4>Tables</h4>
        {session.tables.length === 0 && <p className="muted small">No data yet. Connect a source to continue.</p>}
        {session.tables.map((t) => (
          <div className="list-row" key={t}>
            <button className="link mono" onClick={() => props.onOpen(`table:${t}`)}>{t}</button>
            {star(`table:${t}`)}
          </div>
        ))}
      </section>
      <section>
        <h4>Catalog</h4>
        {datasets.length === 0 && <p className="muted small">No tables yet. Connect data first.</p>}
        {datasets.slice(0, DATASETS_SHOWN).map((d) => {
          const id = datasetId(d);
          return (
            <div className={`list-row ${id === selected ? "on" : ""}`} key={id}>
              <button className="link" onClick={() => props.onPick(id)}>{typeof d.name === "string" && d.name ? d.name : id}</button>
              {star(`dataset:${id}`)}
            </div>
          );
        })}
      </section>
    </aside>
  );
}
