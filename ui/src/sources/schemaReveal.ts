// The schema reveal's rules: whether the workspace dismissed it, what the dismissal stores, and
// the line that reports "Register all as bronze".
export const REVEAL_PREFERENCE = "schema_reveal_dismissed";

// An unreadable preference counts as not dismissed.
export function revealDismissed(preferences: unknown): boolean {
  if (!Array.isArray(preferences)) return false;
  const row = preferences.find((p) => p && (p as { name?: unknown }).name === REVEAL_PREFERENCE) as { payload?: unknown } | undefined;
  if (!row) return false;
  try {
    const payload = typeof row.payload === "string" ? JSON.parse(row.payload) : row.payload;
    return !!payload && (payload as { dismissed?: unknown }).dismissed === true;
  } catch {
    return false;
  }
}

export const dismissalPayload = (now: Date) => JSON.stringify({ dismissed: true, dismissed_at: now.toISOString() });

export function bronzeMessage(report: unknown): string {
  const r = (report ?? {}) as { registered?: unknown; already_present?: unknown; errors?: unknown };
  const n = Array.isArray(r.registered) ? r.registered.length : 0;
  const k = Number(r.already_present) || 0;
  const e = Array.isArray(r.errors) ? r.errors.length : 0;
  let text = `Registered ${n} new bronze dataset${n === 1 ? "" : "s"}`;
  if (k > 0) text += ` · ${k} already in catalog`;
  if (e > 0) text += ` · ${e} failed (see console)`;
  return `${text}.`;
}
