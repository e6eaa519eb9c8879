// The workspace policy for temporary writes of dry runs, its cleanup and a manual temp dry run.
import { useCallback, useEffect, useState } from "react";
import { errorText, invoke } from "../../bridge";
import { notifications } from "../../notify/notificationQueue";
import { tempPrefixError } from "./dqRuleForm";

interface Policy {
  temp_prefix_uri?: string | null;
  retention_ttl_seconds?: number;
  cleanup_policy?: string;
  allow_temp_writes?: number | boolean;
  updated_at?: string | number;
}

export function DryRunPolicy({ pipelineId }: { pipelineId: string }) {
  const [prefix, setPrefix] = useState("");
  const [ttl, setTtl] = useState("86400");
  const [cleanup, setCleanup] = useState("delete_prefix");
  const [writes, setWrites] = useState(false);
  const [updated, setUpdated] = useState<string | number | null>(null);
  const [error, setError] = useState("");
  const prefixError = tempPrefixError(prefix);

  const adopt = (p: Policy | null) => {
    setPrefix(p?.temp_prefix_uri ?? "");
    setTtl(String(p?.retention_ttl_seconds ?? 86400));
    setCleanup(p?.cleanup_policy ?? "delete_prefix");
    setWrites(!!Number(p?.allow_temp_writes ?? 0));
    setUpdated(p?.updated_at ?? null);
  };
  const load = useCallback(() => {
    invoke<Policy | null>("get_dry_run_workspace_policy").then(
      (p) => {
        adopt(p);
        setError("");
      },
      (e) => setError(`Failed to load dry-run policy: ${errorText(e)}`),
    );
  }, []);
  useEffect(load, [load]);

  const save = async () => {
    // Temp markers go to a local folder only; anything else is refused before any call.
    if (prefixError) return notifications.notify(`Save failed: ${prefixError}`, "error");
    try {
      adopt(await invoke<Policy>("upsert_dry_run_workspace_policy", { tempPrefixUri: prefix.trim() || null, retentionTtlSeconds: Number(ttl) || 0, cleanupPolicy: cleanup, allowTempWrites: writes }));
      notifications.notify("Dry-run workspace policy saved", "success");
    } catch (e) {
      notifications.notify(`Save failed: ${errorText(e)}`, "error");
    }
  };
  const clean = async () => {
    try {
      const n = await invoke<number>("cleanup_dry_run_temp_artifacts");
      notifications.notify(`Removed ${n} expired artifact(s)`, "success");
      load();
    } catch (e) {
      notifications.notify(`Cleanup failed: ${errorText(e)}`, "error");
    }
  };
  const tempRun = async () => {
    if (!pipelineId.trim()) return notifications.notify("Select a pipeline id first", "warning");
    try {
      const written = await invoke<unknown[]>("execute_dry_run_temp_writes", { pipelineId, specJson: null });
      notifications.notify(`Wrote ${Array.isArray(written) ? written.length : 0} temp artifact(s)`, "success");
    } catch (e) {
      notifications.notify(`Temp dry-run failed: ${errorText(e)}`, "error");
    }
  };

  return (
    <section className="dry-run-policy">
      <h3>Dry-run workspace policy (temp writes)</h3>
      <p className="small muted">Local <code>file://</code> or absolute paths only for temp markers. Object-store prefixes require RunTarget (Phase 5).</p>
      {error && <p className="error-text small">{error}</p>}
      <label>Temp prefix URI<input placeholder="file:///tmp/varnoth-dryrun or /tmp/varnoth-dryrun" value={prefix} onChange={(e) => setPrefix(e.target.value)} /></label>
      {prefixError && <p className="error-text small">{prefixError}</p>}
      <label>Retention TTL (seconds)<input type="number" value={ttl} onChange={(e) => setTtl(e.target.value)} /></label>
      <label>
        Cleanup policy
        <select value={cleanup} onChange={(e) => setCleanup(e.target.value)}><option>delete_prefix</option><option>expire_only</option></select>
      </label>
      <label className="check"><input type="checkbox" checked={writes} onChange={(e) => setWrites(e.target.checked)} />Allow temp writes (requires spec dry_run.allow_writes)</label>
      <div className="row-actions">
        <button type="button" className="primary" onClick={save}>Save policy</button>
        <button type="button" onClick={clean}>Cleanup expired</button>
        <button type="button" onClick={tempRun}>Execute temp dry-run</button>
        <button type="button" onClick={load}>Reload</button>
      </div>
      {updated !== null && <p className="small muted">Last updated: {updated}</p>}
    </section>
  );
}
