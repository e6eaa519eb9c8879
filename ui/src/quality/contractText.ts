// Contracts and governance inputs checked before any call.
import { jsonObject } from "../common/jsonObject";

export function parseContract(text: string): { ok: true; odcsJson: string } | { ok: false; message: string } {
  return jsonObject(text) ? { ok: true, odcsJson: text } : { ok: false, message: "JSON is not parseable" };
}

export const MASKING_TECHNIQUES = ["tokenize", "redact", "hash", "pseudonymize"] as const;

export function maskingTransform(input: { name: string; technique?: string; pipelineId?: string }, now: number): Record<string, unknown> | null {
  if (!input.name.trim()) return null;
  const technique = (MASKING_TECHNIQUES as readonly string[]).includes(input.technique ?? "") ? input.technique : "redact";
  return { transformId: `mt_${now}`, name: input.name.trim(), technique, configJson: "{}", pipelineId: input.pipelineId?.trim() || null };
}

export function piiSummary(scanned: number, tagged: number): string {
  return tagged > 0 ? `Found ${tagged} potential PII column(s) in ${scanned} scanned.` : `Scanned ${scanned} columns — no PII patterns detected.`;
}
