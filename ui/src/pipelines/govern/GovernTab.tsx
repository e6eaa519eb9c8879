// The Govern tab: quality rules with their dialog, the mapping studio, schema-change approvals
// and the dry-run workspace policy.
import { useState } from "react";
import type { CatalogDataset } from "../stepKinds";
import { DqRuleDialog } from "./DqRuleDialog";
import { DryRunPolicy } from "./DryRunPolicy";
import { MappingStudio } from "./MappingStudio";
import { SchemaChanges } from "./SchemaChanges";

export interface DqRule {
  rule_id: string;
  name?: string;
  severity?: string;
  rule_json?: string;
}

interface Props {
  pipelineId: string;
  selectedStep: string | null;
  datasets: CatalogDataset[];
  // The screen reads the rules once for this table and the tab's count.
  rules: DqRule[];
  rulesError: string | null;
  onRulesChanged: () => void;
}

const SEVERITY_TEXT: Record<string, string> = { block: "Block — fails the run", warn: "Warn — surface in report" };

export default function GovernTab({ pipelineId, selectedStep, datasets, rules, rulesError: error, onRulesChanged }: Props) {
  const [dialog, setDialog] = useState<"rule" | "mapping" | null>(null);

  return (
    <div className="govern-tab form-area">
      <section>
        <div className="row">
          <h3 className="grow">Data quality rules</h3>
          <button type="button" className="primary" onClick={() => setDialog("rule")}>Add rule</button>
          <button type="button" onClick={() => setDialog("mapping")}>Source → target mapping…</button>
        </div>
        {error && <p className="error-text small">{error}</p>}
        <table className="govern-table small">
          <thead><tr><th>Rule</th><th>Name</th><th>Severity</th></tr></thead>
          <tbody>
            {rules.length === 0 && <tr><td colSpan={3} className="muted">No rules yet.</td></tr>}
            {rules.map((r) => (
              <tr key={r.rule_id}>
                <td className="mono">{r.rule_id}</td>
                <td>{r.name}</td>
                <td>{SEVERITY_TEXT[r.severity ?? ""] ?? r.severity}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </section>
      <SchemaChanges pipelineId={pipelineId} selectedStep={selectedStep} />
      <DryRunPolicy pipelineId={pipelineId} />
      {dialog === "rule" && (
        <DqRuleDialog
          onClose={() => setDialog(null)}
          onSaved={() => {
            setDialog(null);
            onRulesChanged();
          }}
        />
      )}
      {dialog === "mapping" && <MappingStudio datasets={datasets} onClose={() => setDialog(null)} />}
    </div>
  );
}
