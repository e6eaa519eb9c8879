// Region outlines a map chart is drawn over: a GeoJSON the user supplies (none ship with the app).
import { jsonObject } from "../common/jsonObject";

export interface GeoSource {
  mapName?: string;
  geoJson?: string;
}

export interface Outline {
  name: string; // the name it is registered under, unique to its text
  geoJson: Record<string, unknown>;
}

// A FeatureCollection whose features carry geometry, else null (the chart falls back to bars).
export function readOutline(source: GeoSource | undefined): Outline | null {
  const text = source?.geoJson?.trim();
  if (!text) return null;
  const doc = jsonObject(text);
  if (doc?.type !== "FeatureCollection" || !Array.isArray(doc.features) || !doc.features.length) return null;
  if (!doc.features.every((f) => f && typeof f === "object" && (f as { geometry?: unknown }).geometry)) return null;
  // Two maps of the same name but different outlines must not replace each other.
  return { name: `${source?.mapName?.trim() || "custom"}#${textHash(text)}`, geoJson: doc };
}

function textHash(text: string): string {
  let h = 5381;
  for (let i = 0; i < text.length; i++) h = (h * 33 + text.charCodeAt(i)) | 0;
  return (h >>> 0).toString(36);
}
