import { useEffect } from "react";
import { useStore } from "../common/useStore";
import { Placeholder } from "../frame/Placeholder";
import { traceStore } from "../inspector/traceStore";
import { askStore, setTab, submitPending, type AskTab } from "./askState";

const TABS: [AskTab, string][] = [["ask", "Ask"], ["sql", "SQL"]];

// Ask is not built yet: this screen names it, and shows what the frame handed over (the SQL text
// and the questions), so nothing sent to Ask is lost. Model and data text is shown as text.
export function AskScreen({ empty }: { empty: boolean }) {
  const ask = useStore(askStore);

  useEffect(() => {
    if (ask.pendingPrompt === null) return;
    const prompt = ask.pendingPrompt;
    askStore.apply((s) => submitPending(s, Date.now()));
    traceStore.turn(`turn_${Date.now()}`, prompt);
  }, [ask.pendingPrompt]);

  return (
    <div className="ask-screen">
      <Placeholder phase="query" empty={empty} />
      <div className="tabs" role="tablist">
        {TABS.map(([id, label]) => (
          <button key={id} role="tab" aria-selected={ask.tab === id} className={`tab ${ask.tab === id ? "on" : ""}`} onClick={() => askStore.apply((s) => setTab(s, id))}>
            {label}
          </button>
        ))}
      </div>
      {ask.tab === "sql" ? (
        <pre className="sql-text mono" aria-label="SQL">{ask.sql || "No SQL yet."}</pre>
      ) : (
        <ol className="conversation" aria-label="Questions">
          {ask.conversation.map((m) => (
            <li key={`${m.at}:${m.content}`} className={`message ${m.role}`}>{m.content}</li>
          ))}
        </ol>
      )}
    </div>
  );
}
