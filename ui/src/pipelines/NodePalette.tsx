// The node palette: catalog sources and targets, proposed transforms and the step palette. A
// click adds the step; a drag carries it to the canvas.
import { useEffect, useMemo, useRef, useState, type DragEvent } from "react";
import { invoke } from "../bridge";
import { useAction } from "../common/useAction";
import { readSpec, sourceDatasetIds, targetDatasetId, type SpecNode } from "./specModel";
import { matchesDataset, PALETTE_MIME, publishNodeFor, sourceDatasets, sourceNodeFor, STEP_PALETTE, targetDatasets, type CatalogDataset, type PaletteDrop } from "./stepKinds";

interface Proposal {
  node: SpecNode;
  confidence?: string;
  rationale?: string;
}

interface Props {
  text: string;
  datasets: CatalogDataset[];
  runTargetKind: string;
  onRefreshCatalog: () => void;
  onInsert: (item: PaletteDrop) => void;
  onClose: () => void;
}

type Tab = "sources" | "transforms" | "targets";

const dragStart = (item: PaletteDrop) => (e: DragEvent) => {
  e.dataTransfer.setData(PALETTE_MIME, JSON.stringify(item));
  e.dataTransfer.effectAllowed = "copy";
};

function PaletteItem({ title, detail, item, onInsert }: { title: string; detail: string; item: PaletteDrop; onInsert: (item: PaletteDrop) => void }) {
  return (
    <button type="button" className="palette-node" draggable onDragStart={dragStart(item)} onClick={() => onInsert(item)}>
      <strong>{title}</strong>
      <span className="small muted">{detail}</span>
    </button>
  );
}

export function NodePalette({ text, datasets, runTargetKind, onRefreshCatalog, onInsert, onClose }: Props) {
  const [tab, setTab] = useState<Tab>("sources");
  const [query, setQuery] = useState("");
  const [hint, setHint] = useState("");
  const [proposals, setProposals] = useState<Proposal[] | null>(null);
  const { busy, error, run } = useAction();
  const [more, setMore] = useState(false);
  const asked = useRef(false);

  const read = useMemo(() => readSpec(text), [text]);
  const sources = read.ok ? sourceDatasetIds(read.graph.nodes) : [];
  const target = read.ok ? targetDatasetId(read.graph) : "";
  const ready = sources.length > 0 && !!target;

  const propose = (userHint: string | null) =>
    run(async () => {
      const list = await invoke<Proposal[]>("propose_transforms", { sourceDatasetIds: sources, targetDatasetId: target, userHint, runTargetKind: runTargetKind || null });
      setProposals(Array.isArray(list) ? list : []);
    });

  // Proposals run once, without a hint, the first time a source and a target exist.
  useEffect(() => {
    if (ready && !asked.current) {
      asked.current = true;
      void propose(null);
    }
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [ready]);

  const shown = (tab === "sources" ? sourceDatasets(datasets) : targetDatasets(datasets)).filter((d) => matchesDataset(d, query));

  return (
    <aside className="node-palette form-area" aria-label="Node palette">
      <div className="panel-head">
        <strong>+ Add nodes</strong>
        <button type="button" className="ghost" aria-label="Close node palette" onClick={onClose}>×</button>
      </div>
      <input aria-label="Search sources, transforms, targets" placeholder="Search sources, transforms, targets…" value={query} onChange={(e) => setQuery(e.target.value)} />
      <div role="tablist" className="sub-tabs">
        {(["sources", "transforms", "targets"] as Tab[]).map((t) => (
          <button key={t} type="button" role="tab" aria-selected={tab === t} onClick={() => setTab(t)}>{t}</button>
        ))}
      </div>
      {tab !== "transforms" ? (
        shown.length === 0 ? (
          tab === "sources" ? (
            <div className="empty-state small">
              <strong>No catalog datasets yet</strong>
              <p className="muted">Register a dataset in Connect to promote it to the bronze / silver / gold layer, then drag it here.</p>
              <button type="button" onClick={onRefreshCatalog}>Refresh</button>
            </div>
          ) : (
            <div className="empty-state small">
              <strong>No silver / gold datasets yet</strong>
              <p className="muted">Register a curated dataset in Connect to publish into it.</p>
            </div>
          )
        ) : (
          <div className="palette-nodes">
            {shown.map((d) => (
              <PaletteItem key={d.datasetId} title={d.name || d.datasetId} detail={`${d.layer ?? ""} · ${d.datasetId}`} item={tab === "sources" ? sourceNodeFor(d) : publishNodeFor(d)} onInsert={onInsert} />
            ))}
          </div>
        )
      ) : (
        <div className="palette-nodes">
          <div className="row">
            <input aria-label="Describe a transform" placeholder={ready ? 'e.g. "join with customers and dedupe by email"' : "Drop a source and a target first to enable this"} disabled={!ready} value={hint} onChange={(e) => setHint(e.target.value)} />
            <button type="button" disabled={!ready || busy} onClick={() => propose(hint.trim() || null)}>Generate</button>
            <button type="button" aria-label="Regenerate proposals based on source/target schema" title="Regenerate proposals based on source/target schema" disabled={!ready || busy} onClick={() => propose(null)}>↻</button>
          </div>
          {!ready ? (
            <p className="small muted">Add at least one source and a target to see AI-proposed transforms.</p>
          ) : busy ? (
            <p className="small muted">Analysing schemas…</p>
          ) : error ? (
            <p className="small error-text">{error}</p>
          ) : proposals && proposals.length === 0 ? (
            <p className="small muted">No proposals — the schemas look compatible, or the model didn't suggest anything.</p>
          ) : (
            (proposals ?? []).map((p, i) => (
              <div key={`${p.node?.id}-${i}`} className="proposal card">
                <div className="row">
                  <strong>{p.node?.id || "(no id)"}</strong>
                  <span className={`chip tone-${p.confidence === "high" ? "ok" : p.confidence === "low" ? "warn" : "neutral"}`}>{p.confidence}</span>
                </div>
                <p className="small">{p.rationale}</p>
                <span className="small muted">{p.node?.kind}</span>
                <button
                  type="button"
                  onClick={() => {
                    const { id, ...partial } = p.node;
                    onInsert({ partial, idHint: id || partial.kind || "node" });
                    setProposals((list) => (list ?? []).filter((x) => x !== p));
                  }}
                >
                  Add to canvas
                </button>
              </div>
            ))
          )}
          <button type="button" className="link small" aria-expanded={more} onClick={() => setMore((m) => !m)}>More transforms</button>
          {more && STEP_PALETTE.map((s) => <PaletteItem key={s.key} title={s.title} detail={s.description} item={{ partial: s.node, idHint: s.node.kind }} onInsert={onInsert} />)}
        </div>
      )}
    </aside>
  );
}
