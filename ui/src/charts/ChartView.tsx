// Draws a result as its chosen chart type: ECharts for charts, the shared grid for tables, a
// value card for big numbers.
import { useEffect, useMemo, useRef } from "react";
import { drawChart } from "./chartOption";
import { DataGrid } from "./DataGrid";
import { echarts } from "./echartsSetup";
import type { GeoSource, Outline } from "./geoOutline";
import type { QueryResult } from "./resultProfile";

export interface ChartPoint {
  name: string;
  value: unknown;
}

function EChart({ option, outline, label, dark, onPointClick }: { option: Record<string, unknown>; outline?: Outline; label: string; dark: boolean; onPointClick?: (point: ChartPoint) => void }) {
  const host = useRef<HTMLDivElement>(null);
  const click = useRef(onPointClick);
  click.current = onPointClick;
  useEffect(() => {
    if (!host.current) return;
    if (outline) echarts.registerMap(outline.name, outline.geoJson as unknown as Parameters<typeof echarts.registerMap>[1]);
    const chart = echarts.init(host.current, dark ? "dark" : undefined, { renderer: "canvas" });
    chart.setOption({ backgroundColor: "transparent", ...option });
    chart.on("click", (p: { name?: unknown; value?: unknown }) => click.current?.({ name: String(p.name ?? ""), value: p.value }));
    const resize = () => chart.resize();
    window.addEventListener("resize", resize);
    return () => {
      window.removeEventListener("resize", resize);
      chart.dispose();
    };
  }, [option, outline, dark]);
  return <div ref={host} className="chart-canvas" role="img" aria-label={label} />;
}

// `colors` replaces the series colours (a widget's chosen palette or accent); `geo` is the outline
// a map chart is drawn over.
export function ChartView({ type, result, dark = false, colors, geo, onPointClick }: { type: string; result: QueryResult; dark?: boolean; colors?: readonly string[]; geo?: GeoSource; onPointClick?: (point: ChartPoint) => void }) {
  const drawing = useMemo(() => {
    const d = drawChart(type, result, geo);
    return d.kind === "echarts" && colors?.length ? { ...d, option: { ...d.option, color: [...colors] } } : d;
  }, [type, result, colors, geo]);
  if (drawing.kind === "grid") return <DataGrid result={result} />;
  if (drawing.kind === "value") {
    return (
      <figure className="value-card" aria-label={`${drawing.label}: ${drawing.value}`}>
        <div className="value-card-number">{drawing.value}</div>
        <figcaption className="muted">{drawing.label}</figcaption>
      </figure>
    );
  }
  return <EChart option={drawing.option} outline={drawing.outline} label={`${type} chart`} dark={dark} onPointClick={onPointClick} />;
}
