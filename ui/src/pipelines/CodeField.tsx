// A code field for SQL and PySpark. It keeps the props of the shared code editor, so the
// editor can replace it without touching its callers.
export interface CodeFieldProps {
  value: string;
  onChange: (value: string) => void;
  language: "sql" | "python" | "json";
  label: string;
  readOnly?: boolean;
  rows?: number;
}

export function CodeField({ value, onChange, language, label, readOnly = false, rows = 8 }: CodeFieldProps) {
  return (
    <textarea
      className="code-field mono"
      aria-label={label}
      data-language={language}
      value={value}
      readOnly={readOnly}
      rows={rows}
      spellCheck={false}
      onChange={(e) => onChange(e.target.value)}
    />
  );
}
