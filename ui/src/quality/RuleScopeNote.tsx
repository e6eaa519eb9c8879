// The rule store keeps only a rule's checks, not the scope the editors ask for, so every
// pipeline's run tests every stored rule. Said once here, beside each scope field and wherever
// the screens talk of scope.
export const RULE_SCOPE_NOTE = "Stored rules keep no scope: every pipeline's run tests them.";

export function RuleScopeNote() {
  return <span className="muted small rule-scope-note" role="note">{RULE_SCOPE_NOTE}</span>;
}
