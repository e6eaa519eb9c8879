// The shared result grid: a header and only the rows in view, so 100,000 rows scroll as 1,000.
// Values render as text; epoch columns read as dates.
import { useMemo, useState } from "react";
import type { QueryResult } from "./resultProfile";
import { rowWindow } from "./gridWindow";
import { epochMillis, formatEpoch, isEpochColumn } from "./timeValues";

const ROW_HEIGHT = 28;
const VIEW_HEIGHT = 360;
// More than the rows a window ever holds (the view plus its overscan), so slot keys never collide.
const SLOTS = 128;

export function DataGrid({ result, label = "Result rows" }: { result: QueryResult; label?: string }) {
  const [scrollTop, setScrollTop] = useState(0);
  const epochColumns = useMemo(() => result.columns.map((_, i) => isEpochColumn(result.rows.slice(0, 30).map((r) => r[i]))), [result]);
  const win = rowWindow(scrollTop, VIEW_HEIGHT, ROW_HEIGHT, result.rows.length);
  const cell = (value: unknown, col: number) => {
    if (value === null || value === undefined) return "NULL";
    if (epochColumns[col] && epochMillis(value) !== null) return formatEpoch(value);
    return typeof value === "object" ? JSON.stringify(value) : String(value);
  };
  const template = `repeat(${Math.max(1, result.columns.length)}, minmax(120px, 1fr))`;
  return (
    <div className="data-grid" role="table" aria-label={label} aria-rowcount={result.rows.length + 1}>
      <div className="data-grid-head" role="row" style={{ gridTemplateColumns: template }}>
        {result.columns.map((c) => (
          <span key={c} role="columnheader">{c}</span>
        ))}
      </div>
      <div className="data-grid-body" style={{ maxHeight: VIEW_HEIGHT }} onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)} tabIndex={0} aria-label={`${label}, scrollable`}>
        <div style={{ height: result.rows.length * ROW_HEIGHT, position: "relative" }}>
          {result.rows.slice(win.first, win.last).map((row, i) => (
            // Keyed by slot, so scrolling reuses the row elements instead of replacing them.
            <div key={(win.first + i) % SLOTS} role="row" aria-rowindex={win.first + i + 2} className="data-grid-row" style={{ top: (win.first + i) * ROW_HEIGHT, height: ROW_HEIGHT, gridTemplateColumns: template }}>
              {result.columns.map((_, c) => (
                <span key={c} role="cell">{cell(row[c], c)}</span>
              ))}
            </div>
          ))}
        </div>
      </div>
    </div>
  );
}
