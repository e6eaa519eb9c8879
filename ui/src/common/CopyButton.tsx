// A Copy control that says what happened: "Copied" for a moment, or why nothing was copied. The
// clipboard write starts inside the click itself: the web view refuses one started after an await.
import { useEffect, useRef, useState } from "react";

type CopyState = { status: "idle" } | { status: "copied" } | { status: "failed"; message: string };

const reason = (e: unknown) => (e instanceof Error ? e.message : String(e ?? "")) || "the clipboard refused the text";

// The write and what came of it; `copy` is called from the click itself.
function useCopyFeedback(onCopied?: () => void, shownMs = 1500) {
  const [state, setState] = useState<CopyState>({ status: "idle" });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => { if (timer.current) clearTimeout(timer.current); }, []);
  const copy = (text: string) => {
    if (timer.current) clearTimeout(timer.current);
    const clipboard = typeof navigator === "undefined" ? undefined : navigator.clipboard;
    if (!clipboard?.writeText) return setState({ status: "failed", message: "the clipboard is not available here" });
    let write: Promise<void>;
    try {
      write = clipboard.writeText(text);
    } catch (e) {
      return setState({ status: "failed", message: reason(e) });
    }
    void write.then(
      () => {
        setState({ status: "copied" });
        onCopied?.();
        timer.current = setTimeout(() => setState({ status: "idle" }), shownMs);
      },
      (e) => setState({ status: "failed", message: reason(e) }),
    );
  };
  return { state, copy };
}

export function CopyButton({ text, label = "Copy", copiedLabel = "Copied", className, onCopied }: { text: string | (() => string); label?: string; copiedLabel?: string; className?: string; onCopied?: () => void }) {
  const { state, copy } = useCopyFeedback(onCopied);
  return (
    <>
      <button type="button" className={className} onClick={() => copy(typeof text === "function" ? text() : text)}>
        {state.status === "copied" ? copiedLabel : label}
      </button>
      {state.status === "failed" && <span className="error-text small" role="alert">Copy failed: {state.message}</span>}
    </>
  );
}
