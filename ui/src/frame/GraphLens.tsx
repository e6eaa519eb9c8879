import { LoadedCatalogGraph } from "../graph/CatalogGraph";
import type { Stage } from "../nav/navigation";

// The graph lens: the catalog's graph over the current screen.
export function GraphLens({ from, onClose }: { from: Stage; onClose: () => void }) {
  return (
    <div className="backdrop dim" onMouseDown={onClose}>
      <div className="lens" role="dialog" aria-label="Graph lens" onMouseDown={(e) => e.stopPropagation()}>
        <div className="drawer-head">
          <div>
            <h2>Graph lens{from !== "home" ? ` · from ${from[0].toUpperCase()}${from.slice(1)}` : ""}</h2>
            <span className="muted small">Schema, catalog, evidence</span>
          </div>
          <span className="grow" />
          <span className="chip" title="Press G or Esc to close">G</span>
          <button className="ghost" aria-label="Close lens" onClick={onClose}>✕</button>
        </div>
        <div className="lens-body">
          <LoadedCatalogGraph />
        </div>
      </div>
    </div>
  );
}
