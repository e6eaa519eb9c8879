// The rules that do not apply to a run's data: local execution writes one "warn" line per rule
// whose test names a table or column this pipeline's data lacks, with the rule's id in the line's
// detail. Such a rule has no report row and blocks nothing. A rule whose test could not run for
// another reason has a failed report carrying the error instead.
import { ruleOf, type RunReport } from "./ruleStats";

export interface RefusedRule {
  ruleId: string;
  error: string;
}

interface LogLine {
  level?: string;
  message?: string;
  detail_json?: string | null;
}

const REFUSED = "DQ evaluation failed (non-fatal): ";

// One entry per rule, its latest refusal; a rule the run has a report for was tested after all
// (a local run polled again evaluates its rules again).
export function refusedRules(logs: unknown[], reports: RunReport[]): RefusedRule[] {
  const reported = new Set(reports.map(ruleOf));
  const out = new Map<string, RefusedRule>();
  for (const line of logs as LogLine[]) {
    if (line?.level !== "warn" || !line.message?.startsWith(REFUSED)) continue;
    let detail: { rule_id?: unknown; error?: unknown } | null = null;
    try {
      detail = JSON.parse(line.detail_json ?? "");
    } catch {
      continue;
    }
    // A line without a rule id is the gate failing as a whole, not one rule.
    if (typeof detail?.rule_id !== "string" || reported.has(detail.rule_id)) continue;
    out.set(detail.rule_id, { ruleId: detail.rule_id, error: typeof detail.error === "string" ? detail.error : "" });
  }
  return [...out.values()];
}
