// "Your data plane": the six-step strip, connections, layer chips and the next action.
import { LAYERS, layerOf, nextActionLink, planeSteps, planeSummary } from "./catalogDocs";

export interface Overview {
  connections?: { profile_id: string; label: string }[];
  layers?: { layer: string; count: number; sample?: { dataset_id: string; sink_uri?: string }[] }[];
  pipelines?: unknown[];
  contracts?: { total?: number };
  next_action?: string;
  next_action_hint?: string;
}

export function DataPlane({ overview, error, onRefresh, onNavigate, onRegister }: { overview: Overview | undefined; error: string | null; onRefresh: () => void; onNavigate: (phase: string) => void; onRegister: () => void }) {
  if (error) return <p className="warning-text" role="alert">{error}</p>;
  if (!overview) return <p className="muted small">Loading…</p>;
  const next = overview.next_action ?? "all_set";
  const connections = overview.connections ?? [];
  const layers = overview.layers ?? [];
  const link = nextActionLink(next, connections.length > 0);
  return (
    <section className="data-plane" aria-label="Your data plane">
      <div className="section-head">
        <h3>Your data plane</h3>
        <button onClick={onRefresh}>Refresh</button>
      </div>
      <ol className="plane-steps">
        {planeSteps(next).map((s) => (
          <li key={s.id} className={s.state} title={s.state === "current" ? overview.next_action_hint : undefined}>{s.label}</li>
        ))}
      </ol>
      <p className="small">
        <strong>Connections</strong> {connections.length} · {connections.length ? connections.slice(0, 4).map((c) => c.label).join(", ") : "None yet"}
      </p>
      <p className="small">{planeSummary(layers.map((l) => l.count || 0), overview.pipelines?.length ?? 0, overview.contracts?.total ?? 0)}</p>
      <div className="layer-chips">
        {LAYERS.map((l) => {
          const row = layers.find((x) => layerOf(x.layer)?.id === l.id);
          const sample = row?.sample ?? [];
          return (
            <span key={l.id} className={`chip layer-${l.id}`} title={l.description}>
              {l.id} {row?.count ?? 0}
              <span className="muted"> · {sample.length ? sample.slice(0, 3).map((s) => <span key={s.dataset_id} title={s.sink_uri}>{s.dataset_id} </span>) : "—"}</span>
            </span>
          );
        })}
      </div>
      {overview.next_action_hint && (
        <p className="small">
          {overview.next_action_hint}{" "}
          {link && "phase" in link && <button onClick={() => onNavigate(link.phase)}>{link.label}</button>}
          {link && "own" in link && (link.own === "register" ? <button onClick={onRegister}>Register a dataset</button> : <button onClick={() => onNavigate("connect")}>Add a connection first</button>)}
        </p>
      )}
    </section>
  );
}
