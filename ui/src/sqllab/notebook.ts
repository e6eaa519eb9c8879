// The notebook's cells and how they are stored: the cells travel as JSON text; a new notebook is
// saved without an id, so the back end gives it one.
import { quoteIdentifierFor } from "../ask/sqlText";

export type CellKind = "sql" | "nl" | "python";

export interface Cell {
  id: string;
  kind: CellKind;
  text: string;
  state: "idle" | "running" | "done" | "error";
  result: unknown;
  error: string | null;
  previousResult: unknown;
}

export interface Notebook {
  id: number | null;
  name: string;
  description: string | null;
  cells: Cell[];
}

let counter = 0;
export function newCell(kind: CellKind, text = ""): Cell {
  counter += 1;
  return { id: `cell_${Date.now().toString(36)}_${counter}`, kind, text, state: "idle", result: null, error: null, previousResult: null };
}

export function newNotebook(): Notebook {
  return { id: null, name: "Untitled notebook", description: null, cells: [newCell("sql")] };
}

// A cell as stored: a run in progress is stored as not run.
const stored = (c: Cell): Cell => (c.state === "running" ? { ...c, state: "idle" } : c);

export function saveArgs(notebook: Notebook, workspaceId: string | null = null): Record<string, unknown> {
  return {
    ...(notebook.id !== null ? { id: notebook.id } : {}),
    name: notebook.name.trim() || "Untitled notebook",
    description: notebook.description,
    cellsJson: JSON.stringify(notebook.cells.map(stored)),
    workspaceId,
  };
}

const KINDS: readonly string[] = ["sql", "nl", "python"];

// Cells from stored JSON text; unreadable cells are dropped rather than failing the notebook.
export function readCells(cellsJson: unknown): Cell[] {
  let list: unknown;
  try {
    list = typeof cellsJson === "string" ? JSON.parse(cellsJson) : cellsJson;
  } catch {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list
    .filter((c): c is Record<string, unknown> => !!c && typeof c === "object")
    .map((c) => ({
      ...newCell(KINDS.includes(String(c.kind)) ? (c.kind as CellKind) : c.kind === "code" ? "python" : "sql", typeof c.text === "string" ? c.text : ""),
      ...(typeof c.id === "string" ? { id: c.id } : {}),
      state: c.state === "done" || c.state === "error" ? c.state : "idle",
      result: c.result ?? null,
      error: typeof c.error === "string" ? c.error : null,
      previousResult: c.previousResult ?? null,
    }));
}

export function openNotebook(row: Record<string, unknown>): Notebook {
  return {
    id: typeof row.id === "number" ? row.id : null,
    name: typeof row.name === "string" && row.name ? row.name : "Untitled notebook",
    description: typeof row.description === "string" ? row.description : null,
    cells: readCells(row.cells_json ?? row.cellsJson),
  };
}

export interface CatalogDatasetRef {
  datasetId: string;
  name: string;
}

// The SQL a chosen catalog dataset puts in a cell: a sample of its engine table when the engine
// has a table of that name, else a comment.
export function datasetSql(dataset: CatalogDatasetRef, engineTables: readonly string[], engineKind: string | null): string {
  const table = engineTables.find((t) => t.toLowerCase() === dataset.name.toLowerCase());
  if (!table) return `-- ${dataset.name} (${dataset.datasetId}) is a catalog entry; connect a data source that holds it to query it.`;
  return `SELECT * FROM ${quoteIdentifierFor(table, engineKind)} LIMIT 50`;
}
