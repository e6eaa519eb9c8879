// The canvas grid: widgets can be moved and resized; the places go into the document's layout.
// Loaded in its own chunk with the grid library.
import type { ReactNode } from "react";
import GridLayout, { WidthProvider, type Layout } from "react-grid-layout";
import type { Widget } from "./dashboardDoc";
import { GRID_COLUMNS, gridItems } from "./gridLayout";

const Grid = WidthProvider(GridLayout);

export function DashboardGrid({ widgets, layout, onLayout, render }: { widgets: Widget[]; layout: Record<string, unknown>; onLayout: (layout: Record<string, unknown>) => void; render: (w: Widget, index: number) => ReactNode }) {
  const items = gridItems(widgets.map((w) => w.id), layout);
  return (
    <Grid
      className="dashboard-grid"
      layout={items}
      cols={GRID_COLUMNS}
      rowHeight={36}
      margin={[12, 12]}
      draggableHandle=".widget-head h3"
      onLayoutChange={(next: Layout[]) => onLayout({ ...layout, items: next.map(({ i, x, y, w, h }) => ({ i, x, y, w, h })) })}
    >
      {widgets.map((w, i) => <div key={w.id}>{render(w, i)}</div>)}
    </Grid>
  );
}
