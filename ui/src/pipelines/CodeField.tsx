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

// The step's text comes back through the whole document a render later, while keys are still
// arriving; pushing that echo into the editor would undo the later keys. So the editor is given
// only texts it never sent (another step, an undo), each as a fresh editor.
export function useExternalText(value: string, onChange: (value: string) => void) {
  const [external, setExternal] = useState({ text: value, version: 0 });
  const sent = useRef<string[]>([]);
  const mounted = useRef(false);
  useEffect(() => {
    if (!mounted.current) {
      mounted.current = true;
      return;
    }
    const at = sent.current.indexOf(value);
    if (at >= 0) {
      sent.current = sent.current.slice(at + 1);
      return;
    }
    sent.current = [];
    setExternal((e) => ({ text: value, version: e.version + 1 }));
  }, [value]);
  const change = (next: string) => {
    sent.current.push(next);
    onChange(next);
  };
  return { external, change };
}

function EditorField({ value, onChange, language, label, readOnly }: CodeFieldProps & { language: "sql" | "python" }) {
  const { external, change } = useExternalText(value, onChange);
  return <CodeEditor key={external.version} className="code-field" value={external.text} onChange={change} language={language} label={label} readOnly={readOnly} />;
}

export function CodeField(props: CodeFieldProps) {
  const { value, onChange, language, label, readOnly = false, rows = 8 } = props;
  if (language !== "json") return <EditorField {...props} language={language} readOnly={readOnly} />;
  return <textarea className="code-field mono" aria-label={label} value={value} readOnly={readOnly} rows={rows} spellCheck={false} onChange={(e) => onChange(e.target.value)} />;
}
