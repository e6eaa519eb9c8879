// `execute_query` answers with the result as JSON text; older shells parse it first.
import type { QueryResult } from "../charts/resultProfile";

export function readQueryResult(answer: unknown): QueryResult {
  const value = typeof answer === "string" ? JSON.parse(answer) : answer;
  const v = (value && typeof value === "object" ? value : {}) as Partial<QueryResult>;
  return { columns: Array.isArray(v.columns) ? v.columns.map(String) : [], rows: Array.isArray(v.rows) ? v.rows : [], row_count: v.row_count };
}
