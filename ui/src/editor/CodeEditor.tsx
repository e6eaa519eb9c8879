// The shared code editor (SQL or Python). CodeMirror loads on first use in its own chunk; until
// then, and if it cannot load, a plain text area stands in so the text can still be edited.
import { useEffect, useRef, useState } from "react";
import type { MountedEditor } from "./codemirror";
import "./editor.css";
import type { EditorLanguage, SchemaTables } from "./editorTypes";

export type { EditorLanguage, SchemaTables } from "./editorTypes";

export interface CodeEditorProps {
  value: string;
  onChange: (value: string) => void;
  language: EditorLanguage;
  // The accessible name of the editing area.
  label: string;
  placeholder?: string;
  readOnly?: boolean;
  // Runs on Ctrl/Cmd+Enter.
  onRun?: () => void;
  // SQL completion for these tables and columns.
  tables?: SchemaTables;
  className?: string;
}

export function CodeEditor({ value, onChange, language, label, placeholder, readOnly = false, onRun, tables, className }: CodeEditorProps) {
  const host = useRef<HTMLDivElement>(null);
  const editor = useRef<MountedEditor | null>(null);
  const [state, setState] = useState<"loading" | "ready" | "failed">("loading");
  // The latest callbacks and value, read by the editor without remounting it.
  const latest = useRef({ value, onChange, onRun });
  latest.current = { value, onChange, onRun };

  useEffect(() => {
    let cancelled = false;
    import("./codemirror")
      .then(({ mountEditor }) =>
        mountEditor({
          parent: host.current!,
          value: latest.current.value,
          language,
          label,
          placeholder,
          readOnly,
          tables,
          onChange: (next) => latest.current.onChange(next),
          onRun: () => latest.current.onRun?.(),
        }),
      )
      .then((mounted) => {
        if (cancelled) return mounted.destroy();
        editor.current = mounted;
        mounted.setValue(latest.current.value);
        setState("ready");
      })
      .catch(() => !cancelled && setState("failed"));
    return () => {
      cancelled = true;
      editor.current?.destroy();
      editor.current = null;
    };
    // The language and label fix the editor; the rest is pushed in below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [language, label]);

  useEffect(() => editor.current?.setValue(value), [value]);
  useEffect(() => editor.current?.setReadOnly(readOnly), [readOnly]);
  useEffect(() => editor.current?.setTables(tables), [tables]);

  return (
    <div className={`code-editor ${className ?? ""}`} data-language={language} data-state={state}>
      <div ref={host} hidden={state !== "ready"} />
      {state !== "ready" && (
        <textarea
          className="code-editor-fallback mono"
          aria-label={label}
          value={value}
          placeholder={placeholder}
          readOnly={readOnly}
          spellCheck={false}
          onChange={(e) => onChange(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Enter" && (e.ctrlKey || e.metaKey) && onRun) {
              e.preventDefault();
              onRun();
            }
          }}
        />
      )}
    </div>
  );
}
