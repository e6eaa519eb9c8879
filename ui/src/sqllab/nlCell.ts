// An NL cell: the question with the output contract goes to the model in basic mode with the
// schema grounding; the first fenced SQL block is validated, then run.
import { parseAnswer } from "../ask/answerParse";
import { GENERATION_DIRECTIVES, OUTPUT_CONTRACT } from "../ask/askDirectives";
import { schemaGrounding } from "../ask/schemaText";
import type { Call } from "./remoteJobs";

export type NlSql = { sql: string } | { error: string };

export async function sqlForQuestion(question: string, schemaText: string, call: Call): Promise<NlSql> {
  const messages = [
    { role: "system", content: GENERATION_DIRECTIVES.basic_sql },
    { role: "system", content: schemaGrounding(schemaText) },
    { role: "user", content: `${question}\n\n${OUTPUT_CONTRACT}` },
  ];
  const reply = await call("generate_sql", { messages, schema: schemaText, compactSchema: true, analysisMode: "basic_sql" });
  const text = typeof reply === "string" ? reply : typeof (reply as { sql?: unknown })?.sql === "string" ? (reply as { sql: string }).sql : "";
  const sql = parseAnswer(text).blocks[0]?.sql;
  if (!sql) return { error: "The model did not return executable SQL. Try rephrasing your question." };
  const check = (await call("validate_sql_plan", { sql, schema: schemaText })) as { valid?: boolean; user_hint?: string; error_code?: string } | null;
  if (check && check.valid === false) return { error: check.user_hint || check.error_code || "Generated SQL did not pass safety checks." };
  return { sql };
}
