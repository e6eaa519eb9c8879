// Saving the current SQL as a question, into a dashboard collection when one is chosen.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";

export function savedQuestionArgs(input: { title: string; sql: string; collectionId: string | null; datasetId: string | null; chartType: string }, now: number): Record<string, unknown> | null {
  if (!input.title.trim() || !input.sql.trim()) return null;
  return {
    questionId: `q_${now}`,
    title: input.title.trim(),
    datasetId: input.datasetId,
    collectionId: input.collectionId,
    sqlText: input.sql,
    questionSpecJson: JSON.stringify({ chartType: input.chartType }),
    owner: null,
  };
}

export function SaveQuestion({ sql }: { sql: string }) {
  const [title, setTitle] = useState("");
  const [collections, setCollections] = useState<{ id: string; name: string }[]>([]);
  const [collectionId, setCollectionId] = useState("");
  const [message, setMessage] = useState<string | null>(null);
  useEffect(() => {
    void safeInvoke<{ id?: string; collection_id?: string; name?: string }[]>("list_dashboard_collections").then((rows) =>
      setCollections((Array.isArray(rows) ? rows : []).map((r) => ({ id: String(r.id ?? r.collection_id ?? ""), name: r.name ?? String(r.id ?? "") })).filter((c) => c.id)),
    );
  }, []);
  const save = async () => {
    const args = savedQuestionArgs({ title, sql, collectionId: collectionId || null, datasetId: null, chartType: "table" }, Date.now());
    if (!args) return;
    try {
      await invoke("upsert_saved_question", args);
      setMessage("Question saved.");
      setTitle("");
    } catch (e) {
      setMessage(errorText(e));
    }
  };
  return (
    <div className="row">
      <input aria-label="Question title" placeholder="Save as a question: title" value={title} onChange={(e) => setTitle(e.target.value)} />
      <select aria-label="Collection" value={collectionId} onChange={(e) => setCollectionId(e.target.value)}>
        <option value="">No collection</option>
        {collections.map((c) => <option key={c.id} value={c.id}>{c.name}</option>)}
      </select>
      <button onClick={() => void save()} disabled={!title.trim() || !sql.trim()}>Save question</button>
      {message && <span className="muted small" role="status">{message}</span>}
    </div>
  );
}
