// SQL and PySpark fields use the shared code editor; JSON texts stay a plain text area.
import { CodeEditor } from "../editor/CodeEditor";

export interface CodeFieldProps {
  value: string;
  onChange: (value: string) => void;
  language: "sql" | "python" | "json";
  label: string;
  readOnly?: boolean;
  rows?: number;
}

export function CodeField({ value, onChange, language, label, readOnly = false, rows = 8 }: CodeFieldProps) {
  if (language !== "json") return <CodeEditor className="code-field" value={value} onChange={onChange} language={language} label={label} readOnly={readOnly} />;
  return <textarea className="code-field mono" aria-label={label} value={value} readOnly={readOnly} rows={rows} spellCheck={false} onChange={(e) => onChange(e.target.value)} />;
}
