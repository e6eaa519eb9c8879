import { useEffect, useMemo, useState } from "react";
import { useIdentity } from "../identity/IdentityContext";
import { stageInfo, type Phase } from "../nav/navigation";
import { AskBar } from "./AskBar";
import { loadHomeLists } from "./homeData";
import { askStore, openQuery, setTab } from "../ask/askState";
import { cardDestination, EMPTY_LISTS, KIND_LABELS, greeting, homeCounts, primaryAction, recentSources, resumeCards, summaryLine, timeAgo, type HomeCounts, type HomeLists, type ResumeCard } from "./homeSummary";

interface Props {
  onNavigate: (phase: Phase | "explore") => void;
  onManageConnections?: () => void;
  onCounts: (counts: HomeCounts) => void;
  activeProfileKey: string | null;
}

function openCard(card: ResumeCard, navigate: Props["onNavigate"]) {
  const { phase, askTab } = cardDestination(card.kind);
  navigate(phase);
  // After navigating: coming back to Ask restores its last tab first.
  if (card.sql) askStore.apply((s) => openQuery(s, card.sql!));
  else if (askTab) askStore.apply((s) => setTab(s, askTab));
}

export function HomeScreen({ onNavigate, onManageConnections, onCounts, activeProfileKey }: Props) {
  const [lists, setLists] = useState<HomeLists>(EMPTY_LISTS);
  const { session, identity } = useIdentity();
  const name = session?.displayName ?? identity.displayName;
  const now = Date.now();

  useEffect(() => {
    let live = true;
    loadHomeLists().then((l) => live && setLists(l));
    return () => {
      live = false;
    };
  }, []);

  const counts = useMemo(() => homeCounts(lists), [lists]);
  useEffect(() => onCounts(counts), [counts, onCounts]);
  const cards = useMemo(() => resumeCards(lists), [lists]);
  const sources = useMemo(() => recentSources(lists.connections), [lists]);
  // A recent source and "Manage" both open the connection manager.
  const manage = () => (onManageConnections ? onManageConnections() : onNavigate("connect"));
  const action = primaryAction(counts);

  return (
    <section className="home">
      <div className="home-head">
        <div>
          <h2>{greeting(new Date(now), name)}</h2>
          <p className="muted">{summaryLine(counts)}</p>
        </div>
        <div className="primary-action">
          <button className="btn primary" onClick={() => onNavigate(action.target)}>{action.label}</button>
          <span className="muted small">{action.hint}</span>
        </div>
      </div>

      <div className="tiles">
        {([["Tables", counts.datasets], ["Pipelines", counts.pipelines], ["Runs", counts.recentFailedRuns + counts.recentSuccessRuns], ["Issues", counts.recentFailedRuns]] as const).map(([label, n]) => (
          <div className={`tile ${label === "Issues" && n > 0 ? "attention" : ""}`} key={label}>
            <span className="tile-n">{n}</span>
            <span className="muted">{label}</span>
          </div>
        ))}
      </div>

      <div className="home-cols">
        <div className="panel">
          <div className="panel-head">
            <h3>Pick up where you left off</h3>
          </div>
          {cards.length === 0 ? (
            <div className="empty-state">
              <strong>Nothing to resume yet</strong>
              <p className="muted">Connect data or ask a question to see recent work here.</p>
            </div>
          ) : (
            <div className="cards">
              {cards.map((card) => (
                <button className="card resume" key={`${card.kind}:${card.id}`} onClick={() => openCard(card, onNavigate)}>
                  <span className="chip">{KIND_LABELS[card.kind]}</span>
                  <strong className="card-title">{card.title}</strong>
                  <span className="muted small">
                    {stageInfo(card.stage).label}
                    {card.time !== undefined ? ` · ${timeAgo(card.time, now, true)}` : card.meta ? ` · ${card.meta}` : ""}
                  </span>
                  <span className="open">Open →</span>
                </button>
              ))}
            </div>
          )}
        </div>
        <div className="panel">
          <div className="panel-head">
            <h3>Recent Sources</h3>
            <button className="ghost small" onClick={manage}>Manage</button>
          </div>
          {sources.length === 0 ? (
            <p className="muted">No sources yet</p>
          ) : (
            sources.map((s) => (
              <button key={s.id} className={`source-row ${s.profileKey && s.profileKey === activeProfileKey ? "active" : ""}`} onClick={manage}>
                <strong>{s.name}</strong>
                <span className="muted small">
                  {s.provider || s.lastUsed !== undefined ? [s.provider, s.lastUsed !== undefined ? timeAgo(s.lastUsed, now) : undefined].filter(Boolean).join(" · ") : "Saved"}
                </span>
              </button>
            ))
          )}
        </div>
      </div>

      <AskBar stage="home" chips={[{ label: "Workspace", hint: counts.datasets ? `${counts.datasets} datasets` : "empty" }]} />
    </section>
  );
}
