// What the Dashboards screen sends and shows besides running: the approval request, the
// snapshot diff, the widget editor's checks and the order of the saved lists.
import { prettyJson } from "../common/prettyJson";
import { fnv1a } from "../charts/timeValues";
import { storedCopy, type DashboardDoc } from "./dashboardDoc";

// The request id hashes the stored document without its creation time, so queueing the same
// dashboard twice is one proposal.
export function dashboardRequestId(doc: DashboardDoc): string {
  const copy = storedCopy(doc);
  const { createdAt: _c, ...meta } = copy.meta;
  return `dashboard-spec:${fnv1a(JSON.stringify({ ...copy, meta }))}`;
}

export function dashboardProposalInput(doc: DashboardDoc) {
  const stored = storedCopy(doc);
  return {
    requestId: dashboardRequestId(doc),
    kind: "dashboard_spec",
    title: `Publish dashboard: ${doc.meta.name.trim() || "Dashboard layout"}`,
    riskTier: "medium",
    priority: 75,
    owner: "dashboard.ui",
    sourceTool: "dashboard.queue_for_approval",
    beforeJson: JSON.stringify({ version: 0, hint: "cockpit_enqueue" }),
    proposedJson: JSON.stringify(stored),
    afterPreviewJson: JSON.stringify({ widgetCount: doc.widgets.length, themeMode: doc.ui.themeMode, palette: doc.ui.palette }),
    criticReasonsJson: "[]",
    costPreviewJson: JSON.stringify({ estimatedArtifacts: { dashboards: 1, layoutSnapshots: 1 }, notes: "Approval persists a saved dashboard plus an immutable layout snapshot." }),
  };
}

export interface SnapshotRow {
  snapshot_id: string;
  created_at?: string | null;
  spec_hash?: string | null;
  dashboard_id?: number | null;
  proposal_id?: number | null;
  recipe_json?: string | null;
  configuration?: string | null;
}

export const snapshotLabel = (s: SnapshotRow) => `${s.snapshot_id.slice(0, 10)}… · ${s.created_at ?? ""}`;

const reprint = (configuration: string) => prettyJson(configuration).split("\n");

// Line by line at equal positions: an equal line with a leading blank, a differing pair as "-"
// before and "+" after; a missing line counts as empty.
export function snapshotDiff(before: string, after: string): string[] {
  const a = reprint(before);
  const b = reprint(after);
  const out: string[] = [];
  for (let i = 0; i < Math.max(a.length, b.length); i++) {
    const x = a[i] ?? "";
    const y = b[i] ?? "";
    if (x === y) out.push(` ${x}`);
    else out.push(`-${x}`, `+${y}`);
  }
  return out;
}

export const ACCENT = /^#[0-9a-fA-F]{6}$/;
export function accentError(value: string): string | null {
  return value === "" || ACCENT.test(value) ? null : "Use #RRGGBB";
}

export interface SavedDashboard {
  id: number;
  name: string;
  description?: string | null;
  configuration?: string | null;
  created_at?: string | null;
  updated_at?: string | null;
}

export function widgetCount(d: SavedDashboard): number {
  try {
    const value = JSON.parse(d.configuration ?? "");
    if (Array.isArray(value)) return value.length;
    return Array.isArray(value?.widgets) ? value.widgets.length : 0;
  } catch {
    return 0;
  }
}

const stamp = (d: SavedDashboard) => Date.parse(d.updated_at ?? d.created_at ?? "") || 0;
export const newestFirst = (list: SavedDashboard[]) => [...list].sort((a, b) => stamp(b) - stamp(a) || b.id - a.id);
