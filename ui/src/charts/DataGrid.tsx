// The shared result grid: a header and only the rows in view, so 100,000 rows scroll as 1,000.
// Values render as text; epoch columns read as dates.
import { useLayoutEffect, useMemo, useRef } from "react";
import type { QueryResult } from "./resultProfile";
import { rowWindow, windowRows } from "./gridWindow";
import { epochMillis, formatEpoch, isEpochColumn } from "./timeValues";

const ROW_HEIGHT = 28;
const VIEW_HEIGHT = 360;
// Rows drawn beyond the edge of the view the scroll is heading to.
const OVERSCAN = 3;
const SLOTS = windowRows(VIEW_HEIGHT, ROW_HEIGHT, OVERSCAN);

function cellText(value: unknown, epoch: boolean): string {
  if (value === null || value === undefined) return "NULL";
  if (epoch && epochMillis(value) !== null) return formatEpoch(value);
  return typeof value === "object" ? JSON.stringify(value) : String(value);
}

// The drawn state of the window: each slot's row element and the text nodes of its cells, with
// the texts they hold, so a scroll writes only what changed.
interface Slots {
  rows: HTMLElement[];
  texts: Text[][];
  shown: string[][];
  first: number;
  scrollTop: number;
  up: boolean;
}

function collectSlots(windowEl: HTMLElement): Slots {
  const rows = [...windowEl.children] as HTMLElement[];
  const texts = rows.map((row) =>
    [...row.children].map((cell) => {
      const text = document.createTextNode("");
      cell.replaceChildren(text);
      return text;
    }),
  );
  return { rows, texts, shown: texts.map((cells) => cells.map(() => "")), first: -1, scrollTop: 0, up: false };
}

export function DataGrid({ result, label = "Result rows" }: { result: QueryResult; label?: string }) {
  const bodyRef = useRef<HTMLDivElement>(null);
  const windowRef = useRef<HTMLDivElement>(null);
  const epochColumns = useMemo(() => result.columns.map((_, i) => isEpochColumn(result.rows.slice(0, 30).map((r) => r[i]))), [result]);
  const slotCount = Math.min(SLOTS, result.rows.length);

  // React draws the empty slots once; the scroll writes their texts straight into the text nodes, so
  // the frame that paints a scroll has the new rows without a render.
  useLayoutEffect(() => {
    const body = bodyRef.current;
    const windowEl = windowRef.current;
    if (!body || !windowEl) return;
    const slots = collectSlots(windowEl);
    const { rows } = result;
    const draw = () => {
      const top = body.scrollTop;
      if (top !== slots.scrollTop) slots.up = top < slots.scrollTop;
      slots.scrollTop = top;
      const { first } = rowWindow(top, VIEW_HEIGHT, ROW_HEIGHT, rows.length, OVERSCAN, slots.up);
      if (first === slots.first) return;
      slots.first = first;
      windowEl.style.transform = `translate3d(0, ${first * ROW_HEIGHT}px, 0)`;
      for (let i = 0; i < slotCount; i++) {
        const row = rows[first + i];
        const texts = slots.texts[i];
        const shown = slots.shown[i];
        slots.rows[i].setAttribute("aria-rowindex", String(first + i + 2));
        for (let c = 0; c < texts.length; c++) {
          const text = cellText(row[c], epochColumns[c]);
          if (text !== shown[c]) {
            shown[c] = text;
            texts[c].data = text;
          }
        }
      }
    };
    draw();
    body.addEventListener("scroll", draw, { passive: true });
    return () => body.removeEventListener("scroll", draw);
  }, [result, epochColumns, slotCount]);

  return (
    <div className="data-grid" role="table" aria-label={label} aria-rowcount={result.rows.length + 1}>
      <div className="data-grid-head" role="row">
        {result.columns.map((c) => (
          <span key={c} role="columnheader">{c}</span>
        ))}
      </div>
      <div ref={bodyRef} className="data-grid-body" style={{ maxHeight: VIEW_HEIGHT }} tabIndex={0} aria-label={`${label}, scrollable`}>
        <div className="data-grid-sizer" style={{ height: result.rows.length * ROW_HEIGHT }}>
          <div ref={windowRef} className="data-grid-window">
            {Array.from({ length: slotCount }, (_, i) => (
              <div key={i} role="row" className="data-grid-row" style={{ top: i * ROW_HEIGHT, height: ROW_HEIGHT }}>
                {result.columns.map((_, c) => (
                  <span key={c} role="cell" />
                ))}
              </div>
            ))}
          </div>
        </div>
      </div>
    </div>
  );
}
