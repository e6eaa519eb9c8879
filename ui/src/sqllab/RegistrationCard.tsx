// The BYOC script registration card: a draft kept as a workspace memory fact, and a test of the
// entrypoint with its typed schemas.
import { useEffect, useState } from "react";
import { errorText, invoke } from "../bridge";
import { draftFact, draftFromFacts, EMPTY_DRAFT, type RegistrationDraft } from "./registration";

const FIELDS: [keyof RegistrationDraft, string, boolean][] = [
  ["entrypoint", "Entrypoint", false],
  ["inputSchemaJson", "Typed input schema (JSON)", true],
  ["outputSchemaJson", "Typed output schema (JSON)", true],
  ["dagNodeId", "DAG node id (attach)", false],
  ["notes", "Notes (audit / owners)", true],
];

export function RegistrationCard() {
  const [draft, setDraft] = useState<RegistrationDraft>(EMPTY_DRAFT);
  const [message, setMessage] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    invoke("list_workspace_memory_facts", { limit: 200 })
      .then((facts) => live && setDraft(draftFromFacts(facts)))
      .catch((e) => live && setMessage(`Could not load draft: ${errorText(e)}`));
    return () => void (live = false);
  }, []);

  const save = async () => {
    try {
      await invoke("upsert_workspace_memory_fact", draftFact(draft));
      setMessage("Draft saved.");
    } catch (e) {
      setMessage(`Save failed: ${errorText(e)}`);
    }
  };
  const test = async () => {
    try {
      const answer = await invoke("test_byoc_registration_sample", { input: { entrypoint: draft.entrypoint, inputSchemaJson: draft.inputSchemaJson, outputSchemaJson: draft.outputSchemaJson } });
      setMessage(JSON.stringify(answer, null, 2));
    } catch (e) {
      setMessage(errorText(e));
    }
  };

  return (
    <section className="registration-card form-area" aria-label="BYOC script registration">
      <h3>BYOC script registration</h3>
      {FIELDS.map(([key, label, multi]) => (
        <label key={key}>
          {label}
          {multi ? (
            <textarea rows={2} className="mono" value={draft[key]} onChange={(e) => setDraft({ ...draft, [key]: e.target.value })} spellCheck={false} />
          ) : (
            <input value={draft[key]} onChange={(e) => setDraft({ ...draft, [key]: e.target.value })} />
          )}
        </label>
      ))}
      <div className="row-actions">
        <button onClick={() => void save()}>Save draft</button>
        <button onClick={() => void test()} disabled={!draft.entrypoint.trim()}>Test</button>
      </div>
      {message && <pre className="cell-output small">{message}</pre>}
    </section>
  );
}
