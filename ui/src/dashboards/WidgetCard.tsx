import { lazy, memo, Suspense, useEffect, useMemo, useRef, useState } from "react";
import { invoke } from "../bridge";
import { widgetChartColors } from "../appearance/chartColors";
import { asList } from "../common/asList";
import { RichText } from "../common/RichText";
import type { Widget } from "./dashboardDoc";
import { drillQuestion } from "./drill";
import { modelText } from "./modelText";

const ChartView = lazy(() => import("../charts/ChartView").then((m) => ({ default: m.ChartView })));

interface LineageEvent {
  created_at?: string;
  stage?: string;
  lineage_id?: string;
  parent_lineage_id?: string | null;
  artifact_type?: string;
  artifact_id?: string;
  payload_json?: string;
}

// One widget: its chart (or its error), its story and its actions. Model text is shown as text.
// Redrawn only when its own widget or the look changes: a run updates one widget at a time.
export const WidgetCard = memo(WidgetCardView, (a, b) => a.widget === b.widget && a.dark === b.dark && a.palette === b.palette);

// True once the element has come into view, or a moment after mounting at the latest: the first
// screen of a large dashboard paints without waiting for every chart below it.
const LATEST_DRAW_MS = 1500;
function useSeen<T extends Element>(eager: boolean): [React.RefObject<T>, boolean] {
  const ref = useRef<T>(null);
  const [seen, setSeen] = useState(eager || typeof IntersectionObserver === "undefined");
  useEffect(() => {
    if (seen || !ref.current) return;
    const watch = new IntersectionObserver((entries) => {
      if (entries.some((e) => e.isIntersecting)) setSeen(true);
    }, { rootMargin: "200px" });
    watch.observe(ref.current);
    const latest = setTimeout(() => setSeen(true), LATEST_DRAW_MS);
    return () => {
      watch.disconnect();
      clearTimeout(latest);
    };
  }, [seen]);
  return [ref, seen];
}

// `palette` is the dashboard look's palette, used when the widget names none of its own.
function WidgetCardView({ widget, palette, dark, eager, onEdit, onDelete, onDrill }: { widget: Widget; palette: string; dark: boolean; eager: boolean; onEdit: () => void; onDelete: () => void; onDrill?: (question: string) => void }) {
  const [ref, seen] = useSeen<HTMLElement>(eager);
  // Kept across renders: a new colour list would make the chart draw itself again.
  const colors = useMemo(() => widgetChartColors(widget.styleOverrides, palette), [widget.styleOverrides, palette]);
  const [panel, setPanel] = useState<null | { kind: "lineage"; events: LineageEvent[] | string } | { kind: "insight"; text: string }>(null);

  // A click on a data point prefills the drill question in Ask and records the step.
  const drill = (value: string) => {
    if (!onDrill || !value) return;
    void invoke("record_lineage_event", {
      lineageId: widget.lineageId ?? widget.id, parentLineageId: widget.parentLineageId ?? null, runId: widget.parentLineageId ?? null,
      stage: "drill_down", artifactType: "dashboard_widget", artifactId: widget.id, payloadJson: JSON.stringify({ dimension: widget.axisSpec?.x ?? null, value }),
    }).catch(() => undefined);
    onDrill(drillQuestion(widget, value));
  };

  const lineage = async () => {
    try {
      const events = await invoke("list_lineage_events", { artifactType: "dashboard_widget", artifactId: widget.id, limit: 100 });
      setPanel({ kind: "lineage", events: asList<LineageEvent>(events) });
    } catch (e) {
      setPanel({ kind: "lineage", events: String(e) });
    }
  };

  const explain = async () => {
    const rows = widget.queryResult?.rows.slice(0, 12) ?? [];
    const prompt = `Explain this chart in exactly three sentences for a business reader.\nTitle: ${widget.title}\nChart: ${widget.chartType}\nColumns: ${(widget.queryResult?.columns ?? []).join(", ")}\nSample rows: ${JSON.stringify(rows)}`;
    setPanel({ kind: "insight", text: "…" });
    try {
      setPanel({ kind: "insight", text: await modelText(invoke, prompt) });
    } catch (e) {
      setPanel({ kind: "insight", text: `Explain failed: ${String(e)}` });
    }
  };

  return (
    <article ref={ref} className="widget-card" aria-label={widget.title} data-loading={widget.loading ? "1" : undefined}>
      <header className="widget-head">
        <h3>{widget.title}</h3>
        <button type="button" className="ghost small" onClick={onEdit}>Edit Widget</button>
        <button type="button" className="ghost small" onClick={() => void explain()} disabled={!widget.queryResult}>Explain</button>
        <button type="button" className="ghost small" onClick={() => void lineage()}>Lineage</button>
        <button type="button" className="ghost small" aria-label={`Delete ${widget.title}`} onClick={onDelete}>Delete</button>
      </header>
      <div className="widget-body">
        {widget.loading ? (
          <p className="muted">Running…</p>
        ) : widget.error ? (
          <p className="error-text" role="alert">{widget.error}</p>
        ) : widget.queryResult && !seen ? (
          <p className="muted small">{widget.queryResult.rows.length} row(s)</p>
        ) : widget.queryResult ? (
          <Suspense fallback={<p className="muted">Loading chart…</p>}>
            <ChartView type={widget.chartType} result={widget.queryResult} dark={dark} colors={colors} geo={widget.geo} onPointClick={(p) => drill(p.name)} />
          </Suspense>
        ) : (
          <p className="muted">Not run yet.</p>
        )}
      </div>
      {widget.story && (widget.story.soWhat || widget.story.caveats) && (
        <p className="muted small widget-story">{[widget.story.soWhat, widget.story.caveats].filter(Boolean).join(" ")}</p>
      )}
      {panel?.kind === "insight" && (
        <div className="widget-panel">
          <strong>Insight: {widget.title}</strong>
          <RichText text={panel.text} />
          <button type="button" className="link" onClick={() => setPanel(null)}>Close</button>
        </div>
      )}
      {panel?.kind === "lineage" && (
        <div className="widget-panel">
          <strong>Lineage</strong>
          {typeof panel.events === "string" ? (
            <p className="error-text">{panel.events}</p>
          ) : panel.events.length === 0 ? (
            <p className="muted small">No lineage events yet.</p>
          ) : (
            <ul className="lineage-list mono small">
              {panel.events.map((e, i) => (
                <li key={i}>{[e.created_at, e.stage, e.lineage_id, e.parent_lineage_id ?? "", `${e.artifact_type}:${e.artifact_id}`, e.payload_json].join(" · ")}</li>
              ))}
            </ul>
          )}
          <button type="button" className="link" onClick={() => setPanel(null)}>Close</button>
        </div>
      )}
    </article>
  );
}
