// The drafting box: a plain-language request becomes a JSON draft, recorded as a seed (listed
// among the recent drafts) once the surface keeps it, so its outcome can be recorded when the
// surface saves it.
import { useState } from "react";
import { errorText, invoke } from "../bridge";
import { jsonObject } from "../common/jsonObject";
import { useAction } from "../common/useAction";
import { usePickedLoader } from "../common/useLoader";
import { recordEpoch, sameEngineCheck, useRecordEpoch } from "../sources/sameEngine";
import { madeForEngine, noteDraftEngine } from "./draftEngines";
import type { DraftKind } from "./draftKinds";
import { invokeList } from "./invokeList";
import { draftId } from "./workspaceRules";

const COMMAND: Record<DraftKind, [string, string]> = {
  pipeline: ["draft_pipeline_from_nl", "goal"],
  dq: ["draft_dq_rule_from_nl", "intent"],
  mapping: ["draft_mapping_from_nl", "intent"],
  wrangle: ["draft_wrangle_patch_from_nl", "intent"],
};

export interface Draft {
  id: string;
  json: string;
  intent: string;
  warnings: string[];
}

interface RecentDraft {
  draft_id: string;
  intent: string;
  generated_json: string;
  outcome?: string | null;
  created_at?: string | number;
}

interface Props {
  kind: DraftKind;
  context?: unknown;
  examples?: string[];
  disabled?: boolean;
  placeholder?: string;
  // Put before a failure's text, where the surface names what failed.
  failurePrefix?: string;
  // The context names the active engine's schema: a draft that lands after another engine was
  // installed is not handed on, and a recent draft made for another engine is not offered.
  engineBound?: boolean;
  onDraft: (draft: Draft) => void;
}

export const DRAFT_ENGINE_CHANGED = "The active engine changed while this draft was made; generate it again.";
export const DRAFT_OTHER_ENGINE = "Made for another engine; generate it again.";

export function pairOf(answer: unknown): [string, string[]] {
  if (Array.isArray(answer)) return [String(answer[0] ?? ""), Array.isArray(answer[1]) ? answer[1].map(String) : []];
  return [typeof answer === "string" ? answer : JSON.stringify(answer), []];
}

// "accepted" when the saved JSON is the drafted one, else "edited".
export function recordOutcome(draft: Draft | null, savedJson: string) {
  if (!draft) return;
  void invoke("record_nl_draft_outcome", { draftId: draft.id, outcome: savedJson === draft.json ? "accepted" : "edited" }).catch(() => undefined);
}

export async function requestDraft(kind: DraftKind, text: string, context: unknown): Promise<Draft> {
  const [command, key] = COMMAND[kind];
  const args: Record<string, unknown> = { [key]: text.trim() };
  if (context !== undefined) args.context = context;
  const [json, warnings] = pairOf(await invoke(command, args));
  return { id: draftId(kind, Date.now()), json, intent: text.trim(), warnings };
}

// Stores a draft the surface kept among the recent ones; a dropped draft is never stored.
function recordSeed(kind: DraftKind, draft: Draft) {
  void invoke("record_nl_draft_seed", { draftId: draft.id, kind, intent: draft.intent, generatedJson: draft.json, warningsJson: draft.warnings.length ? JSON.stringify(draft.warnings) : null, model: null }).catch(() => undefined);
}

const OUTCOME_TONE: Record<string, string> = { accepted: "ok", edited: "warn", rejected: "bad" };

export function DraftBox({ kind, context, examples = [], disabled = false, placeholder = "Describe what you want — we'll draft the JSON for you.", failurePrefix = "", engineBound = false, onDraft }: Props) {
  const [text, setText] = useState("");
  const { busy, error, setError, run } = useAction();
  const [warnings, setWarnings] = useState<string[]>([]);
  // A second click before the list answers reads it again; only the last read shows.
  const recentDrafts = usePickedLoader((k: DraftKind) => invokeList<RecentDraft>("list_recent_nl_drafts", { kind: k, limit: 5 }));
  const recent = recentDrafts.data ?? null;
  const epoch = useRecordEpoch();
  const offered = (draftId: string, at: number | null) => !engineBound || madeForEngine(draftId, at);

  const generate = async () => {
    if (!text.trim() || busy || disabled) return;
    const madeAt = recordEpoch();
    const sameEngine = sameEngineCheck();
    await run(
      async () => {
        const draft = await requestDraft(kind, text, context);
        if (engineBound && !sameEngine()) throw new Error(DRAFT_ENGINE_CHANGED);
        noteDraftEngine(draft.id, madeAt);
        recordSeed(kind, draft);
        setWarnings(draft.warnings);
        onDraft(draft);
      },
      (e) => failurePrefix + errorText(e),
    );
  };

  const toggleRecent = () => recentDrafts.pick(recent ? null : kind);

  return (
    <div className="draft-box form-area">
      <span className="small muted">Draft from description</span>
      <div className="row">
        <textarea
          aria-label="Draft from description"
          rows={2}
          value={text}
          placeholder={placeholder}
          disabled={disabled}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void generate();
            }
          }}
        />
        <button type="button" className="primary" disabled={disabled || busy || !text.trim()} onClick={generate}>
          {busy ? "Drafting…" : "Generate"}
        </button>
      </div>
      {examples.length > 0 && (
        <div className="chips">
          {examples.map((x) => (
            <button key={x} type="button" className="chip" onClick={() => setText(x)} disabled={disabled}>{x}</button>
          ))}
        </div>
      )}
      {warnings.map((w) => <p key={w} className="small warn-text">⚠ {w}</p>)}
      {error && (
        <p className="error-text small" role="alert">
          {error} <button type="button" className="link" onClick={() => setError("")}>Dismiss</button>
        </p>
      )}
      <button type="button" className="link small" aria-expanded={!!recent} onClick={toggleRecent}>Recent drafts</button>
      {recent && (recent.length === 0 ? <p className="small muted">No recent drafts for this surface.</p> : (
        <ul className="recent-drafts">
          {recent.map((r) => (
            <li key={r.draft_id}>
              <button type="button" className="ghost" disabled={!offered(r.draft_id, epoch)} onClick={() => {
                // Read again at the click: an install may have landed since the list was drawn.
                if (!offered(r.draft_id, recordEpoch())) return setError(DRAFT_OTHER_ENGINE);
                setText(r.intent);
                onDraft({ id: r.draft_id, json: r.generated_json, intent: r.intent, warnings: [] });
              }}>
                <span className={`chip tone-${OUTCOME_TONE[r.outcome ?? ""] ?? "neutral"}`}>{r.outcome || "draft"}</span> {r.intent}{" "}
                <span className="muted small">{r.created_at ? new Date(r.created_at).toLocaleString() : ""}</span>
              </button>
              {!offered(r.draft_id, epoch) && <span className="muted small"> {DRAFT_OTHER_ENGINE}</span>}
            </li>
          ))}
        </ul>
      ))}
    </div>
  );
}

export type WrangleAction = "cast" | "rename" | "drop" | "fill_nulls";

// The first action of a drafted wrangle patch, as the clean-up card's fields hold it.
export function cleanUpFromPatch(json: string): { action: WrangleAction; column: string; value: string } | null {
  const patch = jsonObject(json) as { casts?: { column?: string; to_type?: string }[]; reshapes?: { op?: string; column?: string; new_name?: string; fill_value?: unknown }[] } | null;
  if (!patch) return null;
  const cast = Array.isArray(patch.casts) ? patch.casts[0] : undefined;
  if (cast?.column) return { action: "cast", column: cast.column, value: cast.to_type ?? "" };
  const r = Array.isArray(patch.reshapes) ? patch.reshapes[0] : undefined;
  if (!r?.column || !["rename", "drop", "fill_nulls"].includes(r.op ?? "")) return null;
  const value = r.op === "rename" ? r.new_name ?? "" : r.op === "fill_nulls" ? String(r.fill_value ?? "") : "";
  return { action: r.op as WrangleAction, column: r.column, value };
}
