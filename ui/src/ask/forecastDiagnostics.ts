// How well a forecast lane's model fitted, as the back end reports it, and the lines the answer
// shows under the forecast.

export interface ForecastDiagnostics {
  model?: string;
  fit_status?: string;
  confidence_level?: number;
  mae?: number | null;
  mape?: number | null;
  rmse?: number | null;
  observations?: number;
  horizon?: number;
  fallback_used?: boolean;
  notes?: string[];
}

const num = (v: number | null | undefined, digits = 2) => (typeof v === "number" && Number.isFinite(v) ? v.toFixed(digits) : "n/a");

export function diagnosticsLines(d: ForecastDiagnostics): string[] {
  const fit = [
    `Model ${d.model ?? "unknown"}${d.fallback_used ? " (fallback)" : ""}`,
    `fit ${d.fit_status ?? "unknown"}`,
    `MAE ${num(d.mae)}`,
    `MAPE ${num(d.mape)}%`,
    `RMSE ${num(d.rmse)}`,
    d.observations !== undefined ? `${d.observations} observation${d.observations === 1 ? "" : "s"}` : null,
    d.horizon !== undefined ? `horizon ${d.horizon}` : null,
    typeof d.confidence_level === "number" ? `${Math.round(d.confidence_level * 100)}% band` : null,
  ].filter(Boolean);
  return [fit.join(" · "), ...(d.notes ?? []).filter((n) => typeof n === "string" && n.trim())];
}
