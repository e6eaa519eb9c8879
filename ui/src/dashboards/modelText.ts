// A free-text answer from the model for one prompt (an annotation, a narrative): the back end's
// generation command with the task marker in place of a schema, so no SQL is expected back.
import type { Invoke } from "../ask/queryJob";

export async function modelText(invoke: Invoke, prompt: string): Promise<string> {
  return String((await invoke("generate_sql", { messages: [{ role: "user", content: prompt }], schema: "XAI Task", decompositionPlan: null, compactSchema: true })) ?? "");
}
