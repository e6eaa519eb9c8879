import { useState } from "react";
import { CHART_PALETTES } from "../appearance/palettes";
import { allowedGroups } from "../charts/chartCatalog";
import { chartOptions } from "../charts/chartRules";
import { Dialog } from "../common/Dialog";
import { CodeEditor } from "../editor/CodeEditor";
import type { Widget } from "./dashboardDoc";
import { accentError } from "./dashboardPayloads";

// "Edit Widget": title, SQL, chart type among those the result allows, colours, and a map's
// name and outline file. "Save + Re-run" changes the widget and runs the dashboard again.
export function WidgetEditor({ widget, onApply, onCancel }: { widget: Widget; onApply: (w: Widget, rerun: boolean) => void; onCancel: () => void }) {
  const [title, setTitle] = useState(widget.title);
  const [sql, setSql] = useState(widget.sql);
  const [chartType, setChartType] = useState(widget.chartType);
  const [palette, setPalette] = useState(widget.styleOverrides?.chartPalette ?? "");
  const [accent, setAccent] = useState(widget.styleOverrides?.accentColor ?? "");
  const [mapName, setMapName] = useState(widget.geo?.mapName ?? "custom");
  const [geoJson, setGeoJson] = useState(widget.geo?.geoJson ?? "");
  const allowed = widget.queryResult ? chartOptions(widget.queryResult).allowed : chartOptions({ columns: [], rows: [] }).allowed;
  const accentProblem = accentError(accent.trim());

  const edited = (): Widget => {
    const styleOverrides = { ...(palette ? { chartPalette: palette } : {}), ...(accent.trim() ? { accentColor: accent.trim() } : {}) };
    const next: Widget = { ...widget, title: title.trim() || widget.title, sql, chartType, styleOverrides: Object.keys(styleOverrides).length ? styleOverrides : undefined };
    if (chartType === "map") next.geo = { mapName: mapName.trim() || "custom", geoJson };
    return next;
  };

  const readGeoJson = async (file: File | undefined) => {
    if (file) setGeoJson(await file.text());
  };

  return (
    <Dialog
      title="Edit Widget"
      className="form-area widget-editor"
      onClose={onCancel}
      closeOnBackdrop
      actions={
        <>
          <button type="button" className="primary" disabled={!!accentProblem} onClick={() => onApply(edited(), true)}>Save + Re-run</button>
          <button type="button" disabled={!!accentProblem} onClick={() => onApply(edited(), false)}>Apply</button>
          <button type="button" onClick={() => { setPalette(""); setAccent(""); }}>Reset style</button>
          <button type="button" className="ghost" onClick={onCancel}>Cancel</button>
        </>
      }
    >
      <label>
        <span>Title</span>
        <input value={title} onChange={(e) => setTitle(e.target.value)} />
      </label>
      <div>
        <span className="field-label">SQL</span>
        <CodeEditor value={sql} onChange={setSql} language="sql" label="Widget SQL" />
      </div>
      <div className="row">
        <label>
          <span>Chart type</span>
          <select value={chartType} onChange={(e) => setChartType(e.target.value)}>
            {allowedGroups(allowed).map(([group, ids]) => (
              <optgroup key={group} label={group}>{ids.map((id) => <option key={id} value={id}>{id}</option>)}</optgroup>
            ))}
          </select>
        </label>
        <label>
          <span>Chart colors</span>
          <select value={palette} onChange={(e) => setPalette(e.target.value)}>
            <option value="">Dashboard default</option>
            {Object.keys(CHART_PALETTES).map((id) => <option key={id} value={id}>{id}</option>)}
          </select>
        </label>
        <label>
          <span>Accent Color</span>
          <input value={accent} placeholder="#RRGGBB" aria-invalid={!!accentProblem} onChange={(e) => setAccent(e.target.value)} />
        </label>
      </div>
      {accentProblem && <p className="error-text small" role="alert">{accentProblem}</p>}
      {chartType === "map" && (
        <div className="row">
          <label>
            <span>Map name</span>
            <input value={mapName} onChange={(e) => setMapName(e.target.value)} />
          </label>
          <label>
            <span>GeoJSON file</span>
            <input type="file" accept=".json,.geojson,application/json" onChange={(e) => void readGeoJson(e.target.files?.[0])} />
          </label>
        </div>
      )}
    </Dialog>
  );
}
