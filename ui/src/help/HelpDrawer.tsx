import { useEffect, useMemo, useRef, useState } from "react";
import type { Phase } from "../nav/navigation";
import { HELP_TOPICS, keepSelection, moveSelection, orderTopics, searchTopics } from "./topics";

interface Props {
  phase: Phase;
  onClose: () => void;
  onGo: (phase: Phase) => void;
}

export function HelpDrawer({ phase, onClose, onGo }: Props) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState<string | null>(null);
  const search = useRef<HTMLInputElement>(null);
  const listed = useMemo(() => searchTopics(orderTopics(HELP_TOPICS, phase), query), [phase, query]);

  useEffect(() => search.current?.focus(), []);
  useEffect(() => setSelected((s) => keepSelection(listed, s)), [listed]);

  const topic = listed.find((t) => t.id === selected);
  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      setSelected((s) => moveSelection(listed, s, e.key === "ArrowDown" ? 1 : -1));
    }
  };

  return (
    <aside className="drawer help" role="dialog" aria-label="Help" onKeyDown={onKey}>
      <div className="drawer-head">
        <div>
          <h2>Help</h2>
          <span className="muted small">F1 to toggle · Esc to close</span>
        </div>
        <button className="ghost" aria-label="Close help" title="Close help" onClick={onClose}>✕</button>
      </div>
      <div className="help-body">
        <div className="help-list">
          <input ref={search} className="field" placeholder="Search topics…" value={query} onChange={(e) => setQuery(e.target.value)} />
          {listed.length === 0 && <p className="muted">No topics match "{query}".</p>}
          {listed.map((t) => (
            <button key={t.id} className={`help-item ${t.id === selected ? "selected" : ""}`} onClick={() => setSelected(t.id)}>
              {t.contexts.includes(phase) && <span className="relevant" title="Relevant to this page" />}
              <span>{t.title}</span>
            </button>
          ))}
        </div>
        <div className="help-topic">
          {topic ? (
            <>
              <h3>{topic.title}</h3>
              <p className="muted">{topic.summary}</p>
              <p>{topic.body}</p>
              {topic.action && (
                <button className="btn primary" onClick={() => { onGo(topic.action!.phase); onClose(); }}>{topic.action.label}</button>
              )}
            </>
          ) : (
            <p className="muted">Select a topic on the left.</p>
          )}
        </div>
      </div>
    </aside>
  );
}
