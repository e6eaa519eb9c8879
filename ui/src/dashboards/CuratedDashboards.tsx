import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { asList } from "../common/asList";
import { CopyButton } from "../common/CopyButton";
import { Tabs } from "../common/Tabs";
import { useLoader } from "../common/useLoader";
import { newestFirst, widgetCount, type SavedDashboard, type SnapshotRow } from "./dashboardPayloads";

type CuratedTab = "saved" | "snapshots";
const TABS = [["saved", "Saved dashboards"], ["snapshots", "Layout snapshots"]] as const;
const NONE_SAVED: SavedDashboard[] = [];
const NO_SNAPSHOTS: SnapshotRow[] = [];

// "Curated dashboards": saved dashboards and approved layout snapshots, each loadable onto the
// canvas.
export function CuratedDashboards({ onLoad, onOpsDrill }: { onLoad: (configuration: string, savedId: number | null) => void; onOpsDrill: (d: SavedDashboard) => void }) {
  const [tab, setTab] = useState<CuratedTab>("saved");
  const [confirming, setConfirming] = useState<number | null>(null);

  const { data, error, setError, reload: load } = useLoader(async () => {
    const [d, s] = await Promise.all([invoke("get_dashboards"), invoke("list_layout_snapshots", { limit: 100 })]);
    return { saved: newestFirst(asList<SavedDashboard>(d)), snapshots: asList<SnapshotRow>(s) };
  });
  const saved = data?.saved ?? NONE_SAVED;
  const snapshots = data?.snapshots ?? NO_SNAPSHOTS;

  const remove = async (id: number) => {
    setConfirming(null);
    try {
      await invoke("delete_dashboard", { id });
      await load();
    } catch (e) {
      setError(errorText(e));
    }
  };

  const linked = (id: number | null | undefined) => saved.find((d) => d.id === id);

  return (
    <section className="curated" aria-label="Curated dashboards">
      <h3>Curated dashboards</h3>
      <Tabs tabs={TABS} value={tab} onChange={setTab} label="Curated dashboards" />
      {error && <p className="error-text" role="alert">{error}</p>}
      {tab === "saved" ? (
        saved.length === 0 ? <p className="muted">No saved dashboards yet.</p> : (
          <div className="dashboard-cards">
            {saved.map((d) => (
              <div key={d.id} className="card dashboard-card">
                <strong>{d.name}</strong>
                <span className="muted small">{d.description?.trim() || "No description provided."}</span>
                <span className="muted small">{widgetCount(d)} chart(s) · {d.created_at ?? ""}</span>
                {confirming === d.id ? (
                  <div className="confirm">
                    <p className="small">Are you sure you want to delete this curated dashboard?</p>
                    <div className="row-actions">
                      <button type="button" className="danger" onClick={() => void remove(d.id)}>Delete</button>
                      <button type="button" onClick={() => setConfirming(null)}>Cancel</button>
                    </div>
                  </div>
                ) : (
                  <div className="row-actions">
                    <button type="button" className="primary" onClick={() => onLoad(d.configuration ?? "{}", d.id)}>Load view</button>
                    <button type="button" onClick={() => onOpsDrill(d)}>Ops drill</button>
                    <button type="button" className="ghost" aria-label={`Delete ${d.name}`} onClick={() => setConfirming(d.id)}>Delete</button>
                  </div>
                )}
              </div>
            ))}
          </div>
        )
      ) : snapshots.length === 0 ? (
        <p className="muted">No snapshots yet — approve a dashboard_spec proposal first.</p>
      ) : (
        <div className="dashboard-cards">
          {snapshots.map((s) => {
            const dash = linked(s.dashboard_id);
            return (
              <div key={s.snapshot_id} className="card dashboard-card">
                <strong className="mono small">{s.snapshot_id}</strong>
                <span className="muted small">spec {String(s.spec_hash ?? "").slice(0, 16)} · {s.created_at ?? ""}</span>
                <span className="muted small">dashboard {s.dashboard_id ?? "—"} · proposal {s.proposal_id ?? "—"}</span>
                {s.recipe_json && <code className="small recipe">{s.recipe_json}</code>}
                <div className="row-actions">
                  <button type="button" className="primary" onClick={() => onLoad(s.configuration ?? "{}", null)}>Load snapshot layout</button>
                  <button type="button" disabled={!dash} onClick={() => dash && onLoad(dash.configuration ?? "{}", dash.id)}>Open linked dashboard</button>
                  <CopyButton text={s.configuration ?? ""} label="Copy config JSON" />
                  <CopyButton text={s.recipe_json ?? ""} label="Copy recipe" />
                </div>
              </div>
            );
          })}
        </div>
      )}
    </section>
  );
}
