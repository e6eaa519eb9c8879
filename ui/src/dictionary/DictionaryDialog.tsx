import { useState } from "react";
import { invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useLoader } from "../common/useLoader";
import { asRows } from "../home/homeData";

interface Entry {
  term: string;
  definition: string;
}

const NO_ENTRIES: Entry[] = [];

// The business data dictionary: definitions the back end puts into the model's prompt context.
// Failures are only logged.
export function DictionaryDialog({ onClose }: { onClose: () => void }) {
  const [term, setTerm] = useState("");
  const [definition, setDefinition] = useState("");
  const { busy: saving, run } = useAction();

  const listing = useLoader(() =>
    invoke("get_knowledge").then(
      (r) => asRows(r).filter((row) => typeof row.term === "string").map((row): Entry => ({ term: String(row.term), definition: String(row.definition ?? "") })),
      (error) => {
        console.error("Failed to fetch knowledge base", error);
        throw error;
      },
    ),
  );
  const entries = listing.data ?? NO_ENTRIES;
  const load = listing.reload;

  const save = () =>
    run(
      async () => {
        await invoke("add_knowledge", { term: term.trim(), definition: definition.trim() });
        setTerm("");
        setDefinition("");
        await load();
      },
      (error) => {
        console.error("Failed to add knowledge", error);
        return "";
      },
    );

  const remove = async (t: string) => {
    try {
      await invoke("delete_knowledge", { term: t });
      await load();
    } catch (error) {
      console.error("Failed to delete knowledge", error);
    }
  };

  return (
    <Dialog
      title="Business Data Dictionary"
      className="dictionary"
      backdrop="backdrop center"
      onClose={onClose}
      closeOnBackdrop
      actions={<button className="btn" onClick={onClose}>Close</button>}
    >
      <p className="muted">Teach Varnoth your organization's logic. Definitions saved here are automatically injected into the AI's prompt context so it always writes correct SQL for custom metrics.</p>
      <h3>Add New Definition</h3>
      <label className="field">
        <span>Term / Metric Name</span>
        <input placeholder="e.g., Active Users" value={term} onChange={(e) => setTerm(e.target.value)} />
      </label>
      <label className="field">
        <span>SQL Definition / Business Logic</span>
        <textarea rows={3} placeholder="e.g., users who logged in within 30 days (login_date >= current_date - 30)" value={definition} onChange={(e) => setDefinition(e.target.value)} />
      </label>
      <button className="btn primary" disabled={!term.trim() || !definition.trim() || saving} onClick={() => void save()}>Save</button>
      <h3>Saved Definitions</h3>
      {entries.length === 0 ? (
        <p className="muted">No definitions saved yet.</p>
      ) : (
        <ul className="dictionary-list">
          {entries.map((e) => (
            <li key={e.term}>
              <div>
                <strong>{e.term}</strong>
                <p className="muted mono small">{e.definition}</p>
              </div>
              <button className="ghost small" aria-label={`Delete ${e.term}`} title="Delete" onClick={() => void remove(e.term)}>✕</button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}
