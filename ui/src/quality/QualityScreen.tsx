// Phase "quality" (tabs Rules and Contracts) and phase "contracts".
import { useState } from "react";
import "../common/forms.css";
import "../catalog/catalog.css";
import { ContractsTab } from "./ContractsTab";
import { RulesBoard } from "./RulesBoard";
import { useEmbeddingsAvailable } from "./useSemanticSearch";
import "./quality.css";

export function QualityScreen({ phase }: { phase: "quality" | "contracts" }) {
  const [tab, setTab] = useState<"rules" | "contracts">(phase === "contracts" ? "contracts" : "rules");
  const [question, setQuestion] = useState("");
  const [intent, setIntent] = useState<string | null>(null);
  const searchAvailable = useEmbeddingsAvailable();
  // A question typed here opens a new rule with it in the drafting box.
  const ask = () => {
    if (!question.trim()) return;
    setTab("rules");
    setIntent(question.trim());
    setQuestion("");
  };
  return (
    <div className="quality-screen form-area">
      <div className="tabs" role="tablist">
        {(["rules", "contracts"] as const).map((t) => (
          <button key={t} role="tab" aria-selected={tab === t} className={`tab ${tab === t ? "on" : ""}`} onClick={() => setTab(t)}>{t === "rules" ? "Rules" : "Contracts"}</button>
        ))}
      </div>
      {tab === "rules" ? <RulesBoard pendingIntent={intent} onIntentTaken={() => setIntent(null)} searchAvailable={searchAvailable} /> : <ContractsTab searchAvailable={searchAvailable} />}
      <div className="row">
        <input aria-label="Describe a rule" placeholder="Describe a rule in plain language…" value={question} onChange={(e) => setQuestion(e.target.value)} onKeyDown={(e) => e.key === "Enter" && ask()} />
        <button onClick={ask}>Draft</button>
      </div>
    </div>
  );
}
