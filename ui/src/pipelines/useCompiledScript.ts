// The compiled script of the Code tab: recompiled 400 ms after the text, the pipeline id or the
// target last changed, so a burst of edits compiles once.
import { useCallback, useEffect, useRef, useState } from "react";
import { errorText, invoke } from "../bridge";

export interface CompiledScript {
  script?: string;
  language?: string;
  target_kind?: string;
  runnable?: boolean;
  errors?: string[];
  warnings?: string[];
}

export const COMPILE_DELAY_MS = 400;

export function useCompiledScript(text: string, pipelineId: string, runTargetId: string) {
  const [result, setResult] = useState<CompiledScript | null>(null);
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const latest = useRef(0);

  const compile = useCallback(async () => {
    const spec = text.trim();
    const id = pipelineId.trim();
    if (!spec && !id) return;
    const call = ++latest.current;
    setBusy(true);
    try {
      const answer = await invoke<CompiledScript>("compile_pipeline_script_for_target", {
        args: { specJson: spec || null, pipelineId: id || null, runTargetId: runTargetId.trim() || null, runTargetKind: null },
      });
      if (call === latest.current) {
        setResult(answer);
        setError("");
      }
    } catch (e) {
      if (call === latest.current) setError(errorText(e));
    } finally {
      if (call === latest.current) setBusy(false);
    }
  }, [text, pipelineId, runTargetId]);

  useEffect(() => {
    const timer = setTimeout(() => void compile(), COMPILE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [compile]);

  return { result, error, busy, recompile: compile };
}
