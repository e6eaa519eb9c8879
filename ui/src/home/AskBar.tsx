import { useRef, useState } from "react";
import { emitPageEvent } from "../bridge";
import { stageInfo, type Stage } from "../nav/navigation";
import { ASK_BAR } from "./askBarStages";

export interface AskChip {
  label: string;
  hint?: string;
}

interface Props {
  stage: Stage;
  chips?: AskChip[];
  onSubmit?: (text: string, stage: Stage) => Promise<void> | void;
}

// Collapsed it is a pill; expanded it takes a question. Without a handler of its own it hands
// the question to Ask through the "zolan:ambient-ask" page event.
export function AskBar({ stage, chips = [], onSubmit }: Props) {
  const [open, setOpen] = useState(false);
  const [text, setText] = useState("");
  const [busy, setBusy] = useState(false);
  const box = useRef<HTMLTextAreaElement>(null);
  const config = ASK_BAR[stage];

  const expand = () => {
    setOpen(true);
    setTimeout(() => box.current?.focus(), 0);
  };

  const collapse = () => {
    setOpen(false);
    setText("");
  };

  const send = async () => {
    const prompt = text.trim();
    if (!prompt || busy) return;
    if (onSubmit) {
      setBusy(true);
      try {
        await onSubmit(prompt, stage);
      } finally {
        setBusy(false);
      }
    } else {
      emitPageEvent("zolan:ambient-ask", { prompt, stage });
    }
    collapse();
  };

  if (!open) {
    return (
      <div className="askbar pill" role="button" tabIndex={0} onClick={expand} onKeyDown={(e) => (e.key === "Enter" || e.key === " ") && (e.preventDefault(), expand())}>
        <span className="askbar-spark" aria-hidden>✦</span>
        <span className="muted">{config.placeholder}</span>
        {chips.slice(0, 2).map((c) => <span className="chip" key={c.label}>{c.label}</span>)}
        <kbd>⌘J</kbd>
      </div>
    );
  }
  return (
    <div className="askbar expanded" onKeyDown={(e) => e.key === "Escape" && (e.stopPropagation(), collapse())}>
      <div className="askbar-head">
        <strong>Ask Zolan · {stageInfo(stage).label}</strong>
        {chips.slice(0, 3).map((c) => <span className="chip" key={c.label} title={c.hint}>{c.label}</span>)}
        <span className="grow" />
        <button className="ghost small" onClick={collapse}>Close (Esc)</button>
      </div>
      <div className="askbar-row">
        <textarea
          ref={box}
          rows={2}
          value={text}
          placeholder={config.placeholder}
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <button className="btn primary" disabled={!text.trim() || busy} onClick={() => void send()}>{busy ? "Working…" : "Send (Enter)"}</button>
      </div>
      <div className="suggestions">
        {config.suggestions.map((s) => <button key={s} className="chip button" onClick={() => setText(s)}>{s}</button>)}
      </div>
    </div>
  );
}
