// Types shared by the editor component and its lazily loaded CodeMirror set-up.
export type EditorLanguage = "sql" | "python";

// Table name to column names, for SQL completion.
export type SchemaTables = Record<string, readonly string[]>;
