// The canvas grid: widgets can be moved and resized; the places go into the document's layout.
// The dashboard look's layout sets the spacing, the card corners and shadow and the header size.
// Loaded in its own chunk with the grid library.
import type { CSSProperties, ReactNode } from "react";
import GridLayout, { WidthProvider, type Layout } from "react-grid-layout";
import { boundedNumber } from "../appearance/styleProfiles";
import type { Widget } from "./dashboardDoc";
import { GRID_COLUMNS, gridItems } from "./gridLayout";

const Grid = WidthProvider(GridLayout);

const SHADOWS = ["none", "0 1px 2px rgba(0,0,0,.12)", "0 2px 6px rgba(0,0,0,.18)", "0 6px 14px rgba(0,0,0,.22)", "0 12px 28px rgba(0,0,0,.28)"];

function lookStyle(layout: Record<string, unknown>): { gap: number; style: CSSProperties; compact: boolean } {
  const gap = boundedNumber(layout.gap, 12, 0, 64);
  const shadow = SHADOWS[Math.round(boundedNumber(layout.shadowIntensity, 2, 0, 4))];
  return { gap, compact: layout.headerDensity === "compact", style: { "--card-radius": `${boundedNumber(layout.cardRadius, 8, 0, 48)}px`, "--card-shadow": shadow } as CSSProperties };
}

export function DashboardGrid({ widgets, layout, onLayout, render }: { widgets: Widget[]; layout: Record<string, unknown>; onLayout: (layout: Record<string, unknown>) => void; render: (w: Widget, index: number) => ReactNode }) {
  const items = gridItems(widgets.map((w) => w.id), layout);
  const look = lookStyle(layout);
  return (
    <div className={`dashboard-look${look.compact ? " compact-headers" : ""}`} style={look.style}>
      <Grid
        className="dashboard-grid"
        layout={items}
        cols={GRID_COLUMNS}
        rowHeight={36}
        margin={[look.gap, look.gap]}
        draggableHandle=".widget-head h3"
        onLayoutChange={(next: Layout[]) => onLayout({ ...layout, items: next.map(({ i, x, y, w, h }) => ({ i, x, y, w, h })) })}
      >
        {widgets.map((w, i) => <div key={w.id}>{render(w, i)}</div>)}
      </Grid>
    </div>
  );
}
