// The BYOC script registration draft, kept as one workspace memory fact.
export interface RegistrationDraft {
  entrypoint: string;
  inputSchemaJson: string;
  outputSchemaJson: string;
  dagNodeId: string;
  notes: string;
}

export const EMPTY_DRAFT: RegistrationDraft = { entrypoint: "", inputSchemaJson: "", outputSchemaJson: "", dagNodeId: "", notes: "" };
export const DRAFT_SCOPE = "byoc";
export const DRAFT_KEY = "script_registration_draft";

export function draftFact(draft: RegistrationDraft): Record<string, unknown> {
  return {
    input: {
      scope: DRAFT_SCOPE,
      key: DRAFT_KEY,
      valueText: JSON.stringify(draft),
      decidedBy: "query_workspace.byoc",
      evidenceJson: JSON.stringify({ surface: "BYOCScriptRegistrationCard", version: 1 }),
    },
  };
}

// The stored draft among the listed facts, or the empty draft.
export function draftFromFacts(facts: unknown): RegistrationDraft {
  const list = Array.isArray(facts) ? (facts as Record<string, unknown>[]) : [];
  const fact = list.find((f) => f && f.scope === DRAFT_SCOPE && f.key === DRAFT_KEY);
  const text = fact?.valueText ?? fact?.value_text;
  if (typeof text !== "string") return EMPTY_DRAFT;
  try {
    const v = JSON.parse(text) as Partial<RegistrationDraft>;
    const s = (x: unknown) => (typeof x === "string" ? x : "");
    return { entrypoint: s(v.entrypoint), inputSchemaJson: s(v.inputSchemaJson), outputSchemaJson: s(v.outputSchemaJson), dagNodeId: s(v.dagNodeId), notes: s(v.notes) };
  } catch {
    return EMPTY_DRAFT;
  }
}
