// The catalog's graph in its catalog mode: datasets, assets and their edges, with the summary
// line. The Catalog's lineage section and the graph lens both show it.
import { lazy, Suspense } from "react";
import { safeInvoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { asGraphView, catalogOnly, type GraphView } from "./graphView";

const SchemaGraph = lazy(() => import("./SchemaGraph"));

export function CatalogGraphView({ graph }: { graph: GraphView }) {
  const boxes = catalogOnly(graph);
  return (
    <>
      <p className="muted small">{graph.summary || `${boxes.tables.length} nodes · ${boxes.links.length} edges`}</p>
      <div className="graph-box">
        {boxes.tables.length ? <Suspense fallback={<p className="muted">Loading graph…</p>}><SchemaGraph tables={boxes.tables} links={boxes.links} label="Catalog graph" /></Suspense> : <p className="muted small">No catalog entries connected.</p>}
      </div>
    </>
  );
}

// Reads the catalog graph itself; a failed read shows the empty graph.
export function LoadedCatalogGraph() {
  const graph = useLoader(() => safeInvoke("get_catalog_graph").then(asGraphView));
  return graph.data ? <CatalogGraphView graph={graph.data} /> : <p className="muted small">Loading…</p>;
}
