// The Catalog: a narrow side bar of sections and the chosen section.
import { useCallback, useState } from "react";
import { emitPageEvent, invoke } from "../bridge";
import { asList } from "../common/asList";
import "../common/forms.css";
import { readText, STORAGE_KEYS, writeText } from "../prefs/storage";
import { DatasetsSection, type CatalogDataset } from "./DatasetsSection";
import { GlueSection, LineageSection, ProposalSection, SemanticSection, SnapshotsSection } from "./OtherSections";
import { useLoader } from "../common/useLoader";
import "./catalog.css";

export const SECTIONS = [
  { id: "datasets", label: "Datasets", blurb: "Registered catalog datasets, assets, lineage, and lifecycle" },
  { id: "lineage", label: "Lineage", blurb: "How tables connect across pipelines" },
  { id: "snapshots", label: "Snapshots", blurb: "Open table snapshots and time-travel diffs" },
  { id: "mappings", label: "Mappings", blurb: "Bronze-to-silver mapping specs and tier promotions" },
  { id: "dq", label: "Quality", blurb: "Data quality scorecard and gate proposals" },
  { id: "glue", label: "Glue", blurb: "Browse the AWS Glue catalog" },
  { id: "semantic", label: "Semantic", blurb: "Bind catalog datasets to engine tables for AI grounding" },
] as const;
type Section = (typeof SECTIONS)[number]["id"];
// "graph" opens on Lineage and the snapshot lab on Snapshots; the catalog itself on the section
// chosen last.
export function CatalogScreen({ phase, onNavigate }: { phase: "model" | "graph" | "snapshot_lab"; onNavigate: (target: string) => void }) {
  const [section, setSection] = useState<Section>(() => {
    if (phase === "graph") return "lineage";
    if (phase === "snapshot_lab") return "snapshots";
    const preset = readText(STORAGE_KEYS.catalogFocusTab);
    return SECTIONS.some((s) => s.id === preset) ? (preset as Section) : "datasets";
  });
  const [count, setCount] = useState(0);
  const [prompt, setPrompt] = useState("");
  // Read once per visit; the Datasets section reloads it after a change.
  const datasets = useLoader(() => invoke("list_catalog_datasets", { limit: 200, layer: null }).then(asList<CatalogDataset>));
  const onCount = useCallback((n: number) => setCount(n), []);
  const current = SECTIONS.find((s) => s.id === section)!;
  const choose = (id: Section) => {
    setSection(id);
    writeText(STORAGE_KEYS.catalogFocusTab, id);
  };
  const ask = () => {
    if (!prompt.trim()) return;
    emitPageEvent("zolan:ambient-ask", { prompt: `[${current.label} · ${count || datasets.data?.length || 0} datasets] ${prompt.trim()}`, stage: "model" });
    setPrompt("");
  };
  return (
    <div className="catalog-screen form-area" data-phase={phase}>
      <nav className="catalog-nav" aria-label="Catalog sections">
        {SECTIONS.map((s) => (
          <button key={s.id} aria-current={s.id === section ? "page" : undefined} title={s.blurb} onClick={() => choose(s.id)}>{s.label}</button>
        ))}
      </nav>
      <div className="catalog-main">
        <header className="section-head">
          <div>
            <h2>{current.label}</h2>
            <p className="muted small">{current.blurb}</p>
          </div>
        </header>
        {section === "datasets" && <DatasetsSection all={datasets} onNavigate={onNavigate} onCount={onCount} />}
        {section === "lineage" && <LineageSection />}
        {section === "snapshots" && <SnapshotsSection />}
        {section === "mappings" && <ProposalSection key="mapping_spec" kind="mapping_spec" />}
        {section === "dq" && <ProposalSection key="dq_gate" kind="dq_gate" />}
        {section === "glue" && <GlueSection />}
        {section === "semantic" && <SemanticSection datasets={datasets.data ?? []} />}
        <div className="catalog-ask form-area row">
          <input aria-label="Ask about the catalog" placeholder="Ask about this section…" value={prompt} onChange={(e) => setPrompt(e.target.value)} onKeyDown={(e) => e.key === "Enter" && ask()} />
          <button onClick={ask}>Ask</button>
        </div>
      </div>
    </div>
  );
}
