// The CodeMirror set-up behind the shared editor. Only CodeEditor imports this file, through a
// dynamic import, so CodeMirror and its language packs load in their own chunk on first use.
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, HighlightStyle, indentOnInput, syntaxHighlighting } from "@codemirror/language";
import { Compartment, EditorState, type Extension } from "@codemirror/state";
import { tags } from "@lezer/highlight";
import { EditorView, keymap, lineNumbers, placeholder as placeholderText } from "@codemirror/view";
import type { EditorLanguage, SchemaTables } from "./editorTypes";

export interface MountOptions {
  parent: HTMLElement;
  value: string;
  language: EditorLanguage;
  label: string;
  placeholder?: string;
  readOnly?: boolean;
  tables?: SchemaTables;
  onChange: (value: string) => void;
  onRun?: () => void;
}

export interface MountedEditor {
  setValue: (value: string) => void;
  setReadOnly: (readOnly: boolean) => void;
  setTables: (tables: SchemaTables | undefined) => void;
  focus: () => void;
  destroy: () => void;
}

async function languageSupport(language: EditorLanguage, tables: SchemaTables | undefined): Promise<Extension> {
  if (language === "python") {
    const { python } = await import("@codemirror/lang-python");
    return python();
  }
  const { sql, StandardSQL } = await import("@codemirror/lang-sql");
  return sql({ dialect: StandardSQL, schema: tables, upperCaseKeywords: true });
}

// Colours come from the page's light and dark variables, so text keeps its contrast in both.
const highlight = HighlightStyle.define([
  { tag: [tags.keyword, tags.operatorKeyword, tags.modifier], color: "var(--code-keyword)", fontWeight: "600" },
  { tag: [tags.string, tags.special(tags.string)], color: "var(--code-string)" },
  { tag: [tags.number, tags.bool, tags.null], color: "var(--code-number)" },
  { tag: [tags.comment, tags.lineComment, tags.blockComment], color: "var(--code-comment)", fontStyle: "italic" },
  { tag: [tags.typeName, tags.className, tags.function(tags.variableName)], color: "var(--code-type)" },
]);

const theme = EditorView.theme({
  "&": { fontSize: "13px", border: "1px solid var(--border, #c8ccd4)", borderRadius: "6px", background: "var(--backgroundDefault, #fff)", color: "var(--text, #1b1f24)" },
  "&.cm-focused": { outline: "2px solid var(--primary, #2f6feb)", outlineOffset: "1px" },
  ".cm-content": { fontFamily: "var(--mono, ui-monospace, monospace)", minHeight: "var(--editor-min-height, 8rem)", caretColor: "var(--text, #1b1f24)" },
  ".cm-gutters": { background: "transparent", color: "var(--textMuted, #59606b)", border: "none" },
  ".cm-scroller": { overflow: "auto" },
});

export async function mountEditor(options: MountOptions): Promise<MountedEditor> {
  const languageSlot = new Compartment();
  const readOnlySlot = new Compartment();
  let language = await languageSupport(options.language, options.tables);
  // Set while the page pushes a value in, so the change is not echoed back as an edit.
  let pushing = false;
  const runKeys = options.onRun
    ? [{ key: "Mod-Enter", preventDefault: true, run: () => (options.onRun?.(), true) }]
    : [];
  const view = new EditorView({
    parent: options.parent,
    state: EditorState.create({
      doc: options.value,
      extensions: [
        lineNumbers(),
        history(),
        indentOnInput(),
        bracketMatching(),
        syntaxHighlighting(highlight),
        keymap.of([...runKeys, ...defaultKeymap, ...historyKeymap, indentWithTab]),
        languageSlot.of(language),
        readOnlySlot.of(EditorState.readOnly.of(!!options.readOnly)),
        EditorView.lineWrapping,
        EditorView.contentAttributes.of({ "aria-label": options.label, "aria-multiline": "true", role: "textbox" }),
        options.placeholder ? placeholderText(options.placeholder) : [],
        theme,
        EditorView.updateListener.of((update) => {
          if (update.docChanged && !pushing) options.onChange(update.state.doc.toString());
        }),
      ],
    }),
  });
  let destroyed = false;
  // A value pushed in while CodeMirror is still applying an update (a page re-rendering from
  // inside one of our listeners) waits for that update to finish.
  const apply = (change: () => void) => {
    try {
      change();
    } catch (e) {
      if (!/update is in progress/.test(String(e))) throw e;
      setTimeout(() => !destroyed && change(), 0);
    }
  };
  const replaceText = (value: string) => {
    const current = view.state.doc.toString();
    if (current === value) return;
    pushing = true;
    try {
      view.dispatch({ changes: { from: 0, to: current.length, insert: value } });
    } finally {
      pushing = false;
    }
  };
  return {
    setValue: (value) => apply(() => replaceText(value)),
    setReadOnly: (readOnly) => apply(() => view.dispatch({ effects: readOnlySlot.reconfigure(EditorState.readOnly.of(readOnly)) })),
    setTables(tables) {
      if (options.language !== "sql") return;
      void languageSupport("sql", tables).then((next) => {
        language = next;
        if (!destroyed) apply(() => view.dispatch({ effects: languageSlot.reconfigure(language) }));
      });
    },
    focus: () => view.focus(),
    destroy: () => {
      destroyed = true;
      view.destroy();
    },
  };
}
