import type { SchemaView } from "./schemaView";

// The tables of the active engine, each column with its type and "(not null)" where it applies.
export function SchemaPanel({ schema }: { schema: SchemaView | null }) {
  return (
    <aside className="schema-panel" aria-label="Schema">
      <h3>Schema</h3>
      {!schema ? (
        <p className="muted small">Loading…</p>
      ) : schema.tables.length === 0 ? (
        <p className="muted small">No tables connected.</p>
      ) : (
        schema.tables.map((t) => (
          <details key={t.name} open={schema.tables.length <= 6}>
            <summary className="mono">{t.name}</summary>
            <ul>
              {t.columns.map((c) => (
                <li key={c.name} className="small">
                  <span className="mono">{c.name}</span> <span className="muted">{c.dataType}{c.nullable ? "" : " (not null)"}</span>
                </li>
              ))}
            </ul>
          </details>
        ))
      )}
    </aside>
  );
}
