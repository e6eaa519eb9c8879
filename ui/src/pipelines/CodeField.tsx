// SQL and PySpark fields use the shared code editor; JSON texts stay a plain text area.
import { useEffect, useRef, useState } from "react";
import { CodeEditor } from "../editor/CodeEditor";

export interface CodeFieldProps {
  value: string;
  onChange: (value: string) => void;
  language: "sql" | "python" | "json";
  label: string;
  readOnly?: boolean;
  rows?: number;
}

// The step's text comes back through the whole document a render later; while keys are still
// arriving, an echo of an earlier keystroke must not be pushed into the editor (it would undo the
// later keys and move the cursor). Only a text this field never sent replaces what it shows.
export function useEchoTolerant(value: string, onChange: (value: string) => void): [string, (value: string) => void] {
  const [shown, setShown] = useState(value);
  const sent = useRef<string[]>([]);
  useEffect(() => {
    const at = sent.current.indexOf(value);
    if (at >= 0) {
      sent.current = sent.current.slice(at + 1);
      return;
    }
    sent.current = [];
    setShown(value);
  }, [value]);
  const change = (next: string) => {
    sent.current.push(next);
    setShown(next);
    onChange(next);
  };
  return [shown, change];
}

export function CodeField({ value, onChange, language, label, readOnly = false, rows = 8 }: CodeFieldProps) {
  const [shown, change] = useEchoTolerant(value, onChange);
  if (language !== "json") return <CodeEditor className="code-field" value={shown} onChange={change} language={language} label={label} readOnly={readOnly} />;
  return <textarea className="code-field mono" aria-label={label} value={shown} readOnly={readOnly} rows={rows} spellCheck={false} onChange={(e) => change(e.target.value)} />;
}
