import { useEffect, useRef, useState } from "react";
import { askQuestion } from "../ask/askProcedure";
import { ROUTE_TARGETS } from "../ask/askRouting";
import { askStore } from "../ask/askState";
import { mergedTranscript } from "../ask/askRun";
import { overlaySink } from "../ask/overlaySink";
import type { Invoke } from "../ask/queryJob";
import { invoke, listenGenerateSqlChunks, safeInvoke } from "../bridge";
import { preferences } from "../prefs/appPreferences";
import { resyncSession } from "../sources/activeConnection";
import { sameEngineCheck } from "../sources/sameEngine";
import { useStore } from "../common/useStore";
import { ASK_BAR } from "../home/askBarStages";
import { dragTo, initialOverlayPosition, OVERLAY_HEIGHT, OVERLAY_WIDTH, type Point } from "./overlayPosition";

// The floating AI conversation (Ctrl/Meta + J). It shares the conversation with Ask; a click
// outside closes it, its header drags it.
export function AiOverlay({ onClose, onOpen }: { onClose: () => void; onOpen?: (route: keyof typeof ROUTE_TARGETS) => void }) {
  const { conversation } = useStore(askStore);
  const [position, setPosition] = useState<Point>(() => initialOverlayPosition(window.innerWidth, window.innerHeight));
  const [text, setText] = useState("");
  const panel = useRef<HTMLDivElement>(null);
  const box = useRef<HTMLTextAreaElement>(null);

  useEffect(() => box.current?.focus(), []);
  useEffect(() => {
    const outside = (e: MouseEvent) => {
      if (panel.current && !panel.current.contains(e.target as Node)) onClose();
    };
    document.addEventListener("mousedown", outside);
    return () => document.removeEventListener("mousedown", outside);
  }, [onClose]);

  const startDrag = (e: React.MouseEvent) => {
    if ((e.target as HTMLElement).closest("button")) return;
    const grab = { x: e.clientX - position.x, y: e.clientY - position.y };
    const move = (m: MouseEvent) => setPosition(dragTo({ x: m.clientX, y: m.clientY }, grab, window.innerWidth, window.innerHeight));
    const up = () => {
      document.removeEventListener("mousemove", move);
      document.removeEventListener("mouseup", up);
    };
    document.addEventListener("mousemove", move);
    document.addEventListener("mouseup", up);
  };

  const provider = useRef<string | null>(null);
  useEffect(() => void safeInvoke<{ provider?: string }>("get_llm_config").then((c) => (provider.current = c?.provider ?? null)), []);

  // The same procedure as Ask, without its run state: an answer of an engine installed while the
  // turn ran is not told as this one's.
  const send = async () => {
    const question = text;
    if (!question.trim()) return;
    setText("");
    const frame = askStore.value;
    await askQuestion(question, {
      invoke: invoke as Invoke,
      sink: overlaySink((route) => onOpen?.(route)),
      mode: preferences.value.analysisMode,
      onAskScreen: false,
      transcript: mergedTranscript([], frame.conversation),
      mounted: frame.mounted,
      onStaleSession: () => resyncSession(invoke as Invoke),
      sameEngine: sameEngineCheck(),
      catalogTarget: frame.groundingTarget,
      lineageHint: frame.lineageHint,
      provider: provider.current,
      listenChunks: listenGenerateSqlChunks,
    });
  };

  return (
    <div ref={panel} className="ai-overlay" role="dialog" aria-label="Zolan AI" style={{ left: position.x, top: position.y, width: OVERLAY_WIDTH, height: OVERLAY_HEIGHT }}>
      <div className="drawer-head drag-handle" onMouseDown={startDrag}>
        <h2>Zolan AI</h2>
        <span className="grow" />
        <button className="ghost" title="Close (⌘J)" aria-label="Close (⌘J)" onClick={onClose}>✕</button>
      </div>
      <ol className="conversation">
        {conversation.map((m) => (
          <li key={`${m.at}:${m.content}`} className={`message ${m.role}`}>{m.content}</li>
        ))}
      </ol>
      {conversation.length === 0 && (
        <div className="suggestions">
          {ASK_BAR.explore.suggestions.map((s) => (
            <button key={s} className="chip button" onClick={() => setText(s)}>{s}</button>
          ))}
        </div>
      )}
      <div className="ai-input">
        <textarea
          ref={box}
          rows={2}
          value={text}
          placeholder="Ask Zolan AI to help with your data…"
          onChange={(e) => setText(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && !e.shiftKey) {
              e.preventDefault();
              void send();
            }
          }}
        />
        <span className="muted small">Enter to send • Shift+Enter for newline</span>
      </div>
    </div>
  );
}
