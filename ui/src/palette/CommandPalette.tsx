import { useEffect, useMemo, useRef, useState } from "react";
import type { Phase } from "../nav/navigation";
import { filterPalette, paletteItems, type PaletteItem } from "./paletteModel";

interface Props {
  phase: Phase;
  recent: string[];
  onPick: (item: PaletteItem) => void;
  // Enter on a search with no listed item runs the quick search.
  onSearch: (query: string) => void;
  onClose: () => void;
}

export function CommandPalette({ phase, recent, onPick, onSearch, onClose }: Props) {
  const [query, setQuery] = useState("");
  const [selected, setSelected] = useState(0);
  const input = useRef<HTMLInputElement>(null);
  const items = useMemo(() => filterPalette(paletteItems(phase, recent), query), [phase, recent, query]);

  useEffect(() => input.current?.focus(), []);
  useEffect(() => setSelected(0), [query]);

  const onKey = (e: React.KeyboardEvent) => {
    if (e.key === "ArrowDown") setSelected((s) => Math.min(items.length - 1, s + 1));
    else if (e.key === "ArrowUp") setSelected((s) => Math.max(0, s - 1));
    else if (e.key === "Enter" && items[selected]) onPick(items[selected]);
    else if (e.key === "Enter" && query.trim()) onSearch(query);
    else if (e.key === "Escape") onClose();
    else return;
    e.preventDefault();
    e.stopPropagation();
  };

  // Grouped in display order; while searching, the best match leads regardless of group.
  let lastGroup = "";
  return (
    <div className="backdrop" onMouseDown={onClose}>
      <div className="palette" role="dialog" aria-label="Command palette" onMouseDown={(e) => e.stopPropagation()}>
        <input ref={input} className="palette-input" placeholder="Search workspaces, actions, or recent tables…" value={query} onChange={(e) => setQuery(e.target.value)} onKeyDown={onKey} />
        <div className="palette-list" role="listbox" aria-label="Results">
          {items.length === 0 && <div className="empty">No results found</div>}
          {items.map((item, i) => {
            const heading = !query.trim() && item.group !== lastGroup ? item.group : null;
            lastGroup = item.group;
            return (
              <div key={item.id}>
                {heading && <div className="palette-group">{heading}</div>}
                <button role="option" aria-selected={i === selected} className={`palette-item ${i === selected ? "selected" : ""}`} onMouseEnter={() => setSelected(i)} onClick={() => onPick(item)}>
                  <span className="palette-label">{item.label}</span>
                  {item.description && <span className="palette-desc">{item.description}</span>}
                  {item.hint && <kbd>{item.hint}</kbd>}
                  {item.badge && <span className="chip">{item.badge}</span>}
                </button>
              </div>
            );
          })}
        </div>
      </div>
    </div>
  );
}
