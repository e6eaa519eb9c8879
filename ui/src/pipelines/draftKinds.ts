// What the drafting boxes draft; the drafts log is kept and listed by these kinds.
export const DRAFT_KINDS = ["pipeline", "dq", "mapping", "wrangle"] as const;
export type DraftKind = (typeof DRAFT_KINDS)[number];
