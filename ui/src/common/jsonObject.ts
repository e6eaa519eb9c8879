// A JSON text read as an object: anything else (bad JSON, arrays, scalars) is null.
export function jsonObject(text: string | null | undefined): Record<string, unknown> | null {
  try {
    const v = JSON.parse(text ?? "");
    return v && typeof v === "object" && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}
