// "Estimate this run": the back end's dry-run estimate of rows, bytes and time, with a verdict.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { notifications } from "../notify/notificationQueue";
import { estimateBytes, estimateChip, estimateDuration, estimateRows, estimateWhy, verdict, type Estimates } from "./stepRules";

interface DryRun {
  validation?: { valid?: boolean; errors?: string[]; warnings?: string[]; node_count?: number; level_count?: number; max_depth?: number };
  policy_warnings?: string[];
  estimates?: Estimates;
}

export function RunEstimate({ text }: { text: string }) {
  const [answer, setAnswer] = useState<DryRun | null>(null);
  const [busy, setBusy] = useState(false);
  const [why, setWhy] = useState(false);
  const [raw, setRaw] = useState(false);
  const estimate = async () => {
    setBusy(true);
    try {
      const a = await invoke<DryRun>("dry_run_pipeline_spec", { specJson: text });
      setAnswer(a);
      if (a?.validation?.valid) notifications.notify("Estimate ready", "success");
      else notifications.notify("Estimate found issues — see details", "warning");
    } catch (e) {
      notifications.notify(`Estimate failed: ${errorText(e)}`, "error");
    } finally {
      setBusy(false);
    }
  };
  const v = answer?.validation ?? {};
  const e = answer?.estimates ?? {};
  const verdictOf = verdict(e.rows);
  return (
    <section className="run-estimate">
      <h4>Run estimate</h4>
      <button type="button" disabled={busy} onClick={estimate}>Estimate this run</button>
      {!answer ? (
        <p className="small muted">Click "Estimate this run" to see how many rows and bytes the pipeline will move.</p>
      ) : (
        <div className="small">
          {v.valid === false && <p className="error-text">Won't run as-is: {(v.errors ?? []).join(" · ")}</p>}
          {!!v.warnings?.length && <p className="warn-text">{v.warnings.join(" · ")}</p>}
          {!!answer.policy_warnings?.length && <p className="warn-text">{answer.policy_warnings.join(" · ")}</p>}
          <p>
            About {estimateRows(e.rows)} · ~{estimateBytes(e.bytes)} · finishes in {estimateDuration(e.duration_ms)} — <span className={`verdict tone-${verdictOf.tone}`}>{verdictOf.text}</span> ({e.confidence ?? "—"} confidence){" "}
            <span className="chip">{estimateChip(v.node_count ?? 0, v.level_count ?? 0)}</span>
          </p>
          <button type="button" className="link" aria-expanded={why} onClick={() => setWhy((w) => !w)}>Why?</button>
          {why && <p className="muted">{estimateWhy(v.node_count ?? 0, v.level_count ?? 0, v.max_depth ?? 0)}</p>}
          <button type="button" className="link" aria-expanded={raw} onClick={() => setRaw((r) => !r)}>Raw</button>
          {raw && <pre className="mono small">{JSON.stringify(e, null, 2)}</pre>}
        </div>
      )}
    </section>
  );
}
