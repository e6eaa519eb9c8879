// Decisions without the screen: the queue's keys, the decision and revision inputs, and the
// proposals the guided generators and agent views put on the queue.

export interface Proposal {
  proposalId: number;
  kind: string;
  title: string;
  status: string;
  riskTier?: string;
  criticReasonsJson?: string;
  costPreviewJson?: string;
}

export interface Revision {
  proposalId?: number;
  revisionIndex?: number;
  beforeJson?: string;
  proposedJson?: string;
  afterPreviewJson?: string;
}

// Kinds whose approval is only recorded: the back end publishes or provisions nothing for them.
const RECORDED_ONLY = new Set(["publish_embed", "lake_provision"]);

export function approvalOnlyRecorded(kind: string): boolean {
  return RECORDED_ONLY.has(kind);
}

export type QueueKey = "next" | "previous" | "diff" | "approve" | "reject";
const KEYS: Record<string, QueueKey> = { j: "next", k: "previous", d: "diff", a: "approve", r: "reject" };

// What a key does in the queue; nothing while the user types in a field, and nothing with a
// modifier held (those are the frame's shortcuts).
export function queueKey(event: { key: string; ctrlKey?: boolean; metaKey?: boolean; altKey?: boolean; target?: unknown }): QueueKey | null {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  if (isTyping(event.target)) return null;
  return KEYS[event.key] ?? null;
}

export function isTyping(target: unknown): boolean {
  const el = target as { tagName?: string; isContentEditable?: boolean } | null;
  if (!el || typeof el !== "object") return false;
  const tag = (el.tagName ?? "").toUpperCase();
  return tag === "INPUT" || tag === "TEXTAREA" || tag === "SELECT" || !!el.isContentEditable;
}

export function moveSelection(count: number, index: number, key: "next" | "previous"): number {
  if (count === 0) return 0;
  return key === "next" ? Math.min(count - 1, index + 1) : Math.max(0, index - 1);
}

export const pendingCount = (list: Proposal[]) => list.filter((p) => p.status === "pending").length;

// A person decides a proposal while it is pending; a decided one returns to pending by a revision.
export const isDecidable = (status: string | null | undefined) => (status ?? "pending") === "pending";

// What a refused approval or revise left undone, and what the person does next.
const NOT_DONE = {
  approve: "so it was not approved. It has been read again: review it and decide again.",
  revise: "so your revision was not saved. It has been read again: review it and revise it again.",
};

// The back end's refusal codes, said as sentences; any other error stands as it is.
export function decisionErrorText(error: string, action: keyof typeof NOT_DONE = "approve"): string {
  if (error.includes("proposal_not_pending_or_missing")) return "This proposal was already decided or no longer exists, so the decision was not recorded.";
  if (isRevisedSinceShown(error)) return `This proposal was revised since it was shown, ${NOT_DONE[action]}`;
  return error;
}

export const isRevisedSinceShown = (error: string) => error.includes("proposal_revised_since_shown") || error.includes("proposal_being_revised");

// The latest revision of `p` among those read, or none while the ones read are another
// proposal's (the selection moved and its revisions have not landed yet).
export function shownRevision(p: Proposal | null, revisions: Revision[]): Revision | undefined {
  const latest = revisions[revisions.length - 1];
  return p && latest && latest.proposalId === p.proposalId ? latest : undefined;
}

// An approval names the revision the person was shown; the back end refuses it once another is
// the latest.
export function approvalInput(p: Proposal, by: "ui" | "keyboard", shown: Revision) {
  return { proposalId: p.proposalId, status: "approved", decidedBy: by, revisionIndex: shown.revisionIndex };
}

export function rejectionInput(p: Proposal, by: "ui" | "keyboard", category: string, reason: string) {
  const fallback = by === "keyboard" ? "Rejected from keyboard" : "Rejected";
  return { proposalId: p.proposalId, status: "rejected", decidedBy: by, rejectionCategory: category || "risk", rejectionReasonText: reason.trim() || fallback };
}

// A revision names the one it was made from; the back end refuses it once another is the latest,
// so it never writes over a revision the person was not shown.
export function revisionInput(p: Proposal, latest: Revision) {
  return {
    proposalId: p.proposalId,
    revisionIndex: latest.revisionIndex,
    beforeJson: latest.beforeJson ?? "{}",
    proposedJson: latest.proposedJson ?? "{}",
    afterPreviewJson: latest.afterPreviewJson ?? "{}",
    criticReasonsJson: p.criticReasonsJson ?? "[]",
    costPreviewJson: p.costPreviewJson ?? "{}",
  };
}


interface Cost {
  rows: number;
  bytes: number;
  usd: number;
  seconds: number;
}

export interface ProposalDraft {
  kind: string;
  title: string;
  riskTier: string;
  proposed: object;
  before: object;
  after: object;
  cost: Cost;
  now: number;
  sourceTool: string;
  // Who raised it: the request id's prefix and the owner ("ui" for both unless given).
  origin?: string;
  owner?: string;
  priority?: number;
}

// The input of `enqueue_unified_proposal` for a proposal a screen raises.
export function proposalInput(d: ProposalDraft) {
  return {
    requestId: `${d.origin ?? "ui"}:${d.kind}:${d.now}`,
    kind: d.kind,
    title: d.title,
    riskTier: d.riskTier,
    priority: d.priority ?? (d.riskTier === "high" ? 90 : 70),
    owner: d.owner ?? "ui",
    sourceTool: d.sourceTool,
    beforeJson: JSON.stringify(d.before),
    proposedJson: JSON.stringify(d.proposed),
    afterPreviewJson: JSON.stringify(d.after),
    criticReasonsJson: "[]",
    costPreviewJson: JSON.stringify({ rows: d.cost.rows, bytes: d.cost.bytes, usd_proxy: d.cost.usd, seconds_estimate: d.cost.seconds }),
  };
}

const UI_TOOL = "workspace.ui";

export type WrangleAction = "cast" | "rename" | "drop" | "fill_nulls";
export const WRANGLE_ACTIONS: [WrangleAction, string][] = [["cast", "Suggest a type"], ["rename", "Rename a column"], ["drop", "Drop a column"], ["fill_nulls", "Fill missing values"]];

export function cleanUpProposal(datasetId: string, action: WrangleAction, column: string, value: string, now: number) {
  const label = WRANGLE_ACTIONS.find(([a]) => a === action)?.[1] ?? action;
  let patch: object;
  if (action === "cast") patch = { casts: [{ column, to_type: value.trim() || "STRING" }] };
  else if (action === "rename") patch = { reshapes: [{ op: "rename", column, new_name: value }] };
  else if (action === "drop") patch = { reshapes: [{ op: "drop", column }] };
  else patch = { reshapes: [{ op: "fill_nulls", column, fill_value: value }] };
  return proposalInput({
    kind: "sql_patch",
    title: `Wrangle: ${label} → ${column}`,
    riskTier: "medium",
    sourceTool: UI_TOOL,
    before: { datasetId },
    proposed: { datasetId, patch },
    after: { promotedIfApproved: true, visibleDiff: true },
    cost: { rows: 5000, bytes: 1_000_000, usd: 0.04, seconds: 8 },
    now,
  });
}

export const MASKING_METHODS: [string, string][] = [["hash_sha256", "Hash (SHA-256)"], ["truncate", "Truncate"], ["redact", "Redact"], ["tokenize", "Tokenize"]];

export function maskingProposal(datasetId: string, column: string, method: string, now: number) {
  return proposalInput({
    kind: "governance_rule",
    title: `PII masking: ${column} → ${method}`,
    riskTier: "high",
    sourceTool: UI_TOOL,
    before: { datasetId, sampleSensitiveColumns: 8 },
    proposed: { datasetId, maskingRules: [{ column, rule: method }] },
    after: { sampleSensitiveColumns: 2, silentApply: false },
    cost: { rows: 2500, bytes: 500_000, usd: 0.03, seconds: 5 },
    now,
  });
}

export function templateProposal(goal: string, now: number) {
  return proposalInput({
    kind: "execute_compute",
    title: `Pipeline template: ${goal.slice(0, 50)}`,
    riskTier: "high",
    sourceTool: UI_TOOL,
    before: { template: null },
    proposed: { templateGoal: goal, template: "scd2", mode: "proposal_only" },
    after: { materializedIfApproved: true },
    cost: { rows: 120_000, bytes: 42_000_000, usd: 0.27, seconds: 65 },
    now,
  });
}

export function selfHealingProposal(now: number) {
  return proposalInput({
    kind: "pipeline_node",
    title: "Self-healing proposal (schema mismatch)",
    riskTier: "high",
    sourceTool: UI_TOOL,
    before: { status: "failed" },
    proposed: { recoverActions: ["retry", "quarantine", "backfill"], failureClass: "schema_mismatch" },
    after: { statusIfApproved: "recovered_if_approved" },
    cost: { rows: 25_000, bytes: 9_000_000, usd: 0.09, seconds: 35 },
    now,
  });
}

const NO_COST: Cost = { rows: 0, bytes: 0, usd: 0, seconds: 0 };

export function sqlGoalProposal(goal: string, now: number) {
  return proposalInput({
    kind: "sql_patch",
    title: `SQL goal: ${goal.slice(0, 60)}`,
    riskTier: "medium",
    sourceTool: "workspace.ui.sql_analyst",
    before: {},
    proposed: { goal, mode: "proposal_only" },
    after: {},
    cost: NO_COST,
    now,
  });
}

export function profileProposal(datasetId: string, goal: string, now: number) {
  return proposalInput({
    kind: "execute_compute",
    title: `Profile dataset ${datasetId}`,
    riskTier: "medium",
    sourceTool: "workspace.ui.profiler",
    before: {},
    proposed: { datasetId, kind: "profile", goal },
    after: {},
    cost: NO_COST,
    now,
  });
}

export const AGENTS = [
  { id: "director", name: "Director", blurb: "Orchestrates agent workflow", active: true },
  { id: "sql_analyst", name: "SQL Analyst", blurb: "Generates and refines SQL", active: true },
  { id: "profiler", name: "Data Profiler", blurb: "Profiles datasets and schemas", active: false },
  { id: "qa_guardian", name: "QA Guardian", blurb: "Validates quality gates", active: false },
] as const;
export type AgentId = (typeof AGENTS)[number]["id"];

export interface PolicyForm {
  requireApprovalForWrites: boolean;
  maxToolCalls: string;
  denyKinds: string;
}

// A stored policy opened into the fields: its document, and the fields as they showed it. What the
// fields leave as they showed it is saved as stored, so keys and values they cannot show survive.
export interface OpenedPolicy {
  doc: Record<string, unknown>;
  form: PolicyForm;
}

const ALL_TIERS = ["low", "medium", "high"];
const stringList = (value: unknown): string[] | null => (Array.isArray(value) && value.every((v) => typeof v === "string") ? value : null);

// The fields of a stored policy text, or why they cannot show it.
export function openPolicy(policyId: string, policyJson: string): OpenedPolicy | { error: string } {
  let doc: unknown = null;
  try {
    doc = JSON.parse(policyJson);
  } catch {
    // Not JSON: refused below.
  }
  if (!doc || typeof doc !== "object" || Array.isArray(doc)) return { error: `The stored policy ${policyId} is not a JSON object, so these fields cannot show it; edit it under Agent policies.` };
  const d = doc as Record<string, unknown>;
  const tiers = stringList(d.requireApprovalRiskTiers) ?? [];
  const max = d.maxToolCallsPerSession;
  return {
    doc: d,
    form: { requireApprovalForWrites: ALL_TIERS.every((t) => tiers.includes(t)), maxToolCalls: typeof max === "number" ? String(max) : "", denyKinds: (stringList(d.denyKinds) ?? []).join(", ") },
  };
}

// The policy document the back end compiles and simulates: denied kinds, and every risk tier
// needing approval when writes must pass the queue, over the opened policy's own document.
function policy(form: PolicyForm, opened?: OpenedPolicy | null): Record<string, unknown> {
  const base = opened?.doc ?? {};
  const kept = (key: string, field: keyof PolicyForm) => opened && form[field] === opened.form[field] && key in base;
  const denyKinds = kept("denyKinds", "denyKinds") ? base.denyKinds : [...new Set(form.denyKinds.split(",").map((k) => k.trim()).filter(Boolean))];
  const tiers = kept("requireApprovalRiskTiers", "requireApprovalForWrites") ? base.requireApprovalRiskTiers : form.requireApprovalForWrites ? ALL_TIERS : [];
  return { ...base, denyKinds, requireApprovalRiskTiers: tiers, ownerAllowlist: base.ownerAllowlist ?? [] };
}

export const policySource = (form: PolicyForm, opened?: OpenedPolicy | null): string => JSON.stringify(policy(form, opened));

// The stored policy adds the session's tool-call ceiling; a ceiling that is not a whole number
// above zero is refused rather than stored as no limit. An opened policy's ceiling left as shown
// stays as stored.
export function policyDocument(form: PolicyForm, opened?: OpenedPolicy | null): { json: string } | { error: string } {
  const doc = policy(form, opened);
  if (opened && form.maxToolCalls === opened.form.maxToolCalls) return { json: JSON.stringify(doc) };
  const max = Number(form.maxToolCalls.trim());
  if (!Number.isInteger(max) || max < 1) return { error: "Max tool calls per session must be a whole number above 0." };
  return { json: JSON.stringify({ ...doc, maxToolCallsPerSession: max }) };
}
