// The Identity tab's texts: who signed the user in, and when they were last active.
const ISSUERS: [RegExp, string][] = [
  [/^https:\/\/accounts\.google\.com\/?$/i, "Google"],
  [/^https:\/\/login\.microsoftonline\.com\//i, "Microsoft"],
  [/^https:\/\/github\.com\/?$/i, "GitHub"],
];

export function issuerName(issuer: string): string {
  return ISSUERS.find(([re]) => re.test(issuer.trim()))?.[1] ?? issuer;
}

export function lastActive(at: string | null, now: number): string {
  const ms = at ? Date.parse(at) : NaN;
  if (!Number.isFinite(ms)) return "";
  const minutes = Math.floor((now - ms) / 60_000);
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours} hr ago`;
  const days = Math.floor(hours / 24);
  return `${days} ${days === 1 ? "day" : "days"} ago`;
}
