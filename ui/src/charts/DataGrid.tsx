// The shared result grid: a header and only the rows in view, so 100,000 rows scroll as 1,000.
// Values render as text; epoch columns read as dates.
import { useMemo, useState } from "react";
import { flushSync } from "react-dom";
import type { QueryResult } from "./resultProfile";
import { rowWindow } from "./gridWindow";
import { epochMillis, formatEpoch, isEpochColumn } from "./timeValues";

const ROW_HEIGHT = 28;
const VIEW_HEIGHT = 360;
// Rows drawn beyond each edge of the view.
const OVERSCAN = 3;

export function DataGrid({ result, label = "Result rows" }: { result: QueryResult; label?: string }) {
  const [scrollTop, setScrollTop] = useState(0);
  const epochColumns = useMemo(() => result.columns.map((_, i) => isEpochColumn(result.rows.slice(0, 30).map((r) => r[i]))), [result]);
  const win = rowWindow(scrollTop, VIEW_HEIGHT, ROW_HEIGHT, result.rows.length, OVERSCAN);
  const cell = (value: unknown, col: number) => {
    if (value === null || value === undefined) return "NULL";
    if (epochColumns[col] && epochMillis(value) !== null) return formatEpoch(value);
    return typeof value === "object" ? JSON.stringify(value) : String(value);
  };
  // The new rows render inside the scroll event, so the frame that paints the scroll shows them.
  const onScroll = (e: React.UIEvent<HTMLDivElement>) => {
    const top = e.currentTarget.scrollTop;
    flushSync(() => setScrollTop(top));
  };
  return (
    <div className="data-grid" role="table" aria-label={label} aria-rowcount={result.rows.length + 1}>
      <div className="data-grid-head" role="row">
        {result.columns.map((c) => (
          <span key={c} role="columnheader">{c}</span>
        ))}
      </div>
      <div className="data-grid-body" style={{ maxHeight: VIEW_HEIGHT }} onScroll={onScroll} tabIndex={0} aria-label={`${label}, scrollable`}>
        <div className="data-grid-sizer" style={{ height: result.rows.length * ROW_HEIGHT }}>
          {/* The window moves as one block; each row keeps its slot, so a scroll only swaps texts. */}
          <div className="data-grid-window" style={{ transform: `translateY(${win.offset}px)` }}>
            {result.rows.slice(win.first, win.last).map((row, i) => (
              <div key={i} role="row" aria-rowindex={win.first + i + 2} className="data-grid-row" style={{ top: i * ROW_HEIGHT, height: ROW_HEIGHT }}>
                {result.columns.map((_, c) => (
                  <span key={c} role="cell">{cell(row[c], c)}</span>
                ))}
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
