import { act } from "react";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { AiOverlay } from "../ai/AiOverlay";
import { AppearanceProvider } from "../appearance/AppearanceContext";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { heldAnswers } from "../testing/heldAnswers";
import { installFakeShell, removeFakeShell, type Answers } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { AskScreen } from "./AskScreen";
import { askRunStore, INITIAL_RUN } from "./askRun";
import { askStore, EMPTY_ASK, setGrounding, setMounted } from "./askState";

let page: Mounted | null = null;

const ENGINE_CHANGED = "stale_session: Analytical session changed while the query ran; reconnect and resubmit.";

const ORDERS = { id: "ds_orders", name: "orders", layer: "silver", sinkUri: "s3://lake/orders" };
const GROUNDING = "Agent catalog grounding: default to catalog dataset ID ds_orders (name=orders, layer=silver, sink_uri=s3://lake/orders).";

// A back end whose every query fails its guardrail check, so each turn ends with Retry.
const shell = (over: Answers = {}) =>
  installFakeShell({
    get_llm_config: { provider: "ollama" },
    get_schema_info: { tables: [{ name: "orders", columns: [{ name: "amount" }] }], engine_kind: "duckdb" },
    plan_analysis_execution: { lane: "sql_bi" },
    retrieve_schema_context: null,
    generate_sql_stream: "```sql\nSELECT amount FROM orders\n```",
    validate_sql_plan: { valid: false, error_code: "invalid_sql", user_hint: "refused" },
    ...over,
  });

// The prompts' last user message and their catalog grounding, per generation.
const generations = (calls: (name: string) => unknown[]) =>
  calls("generate_sql_stream").map((a) => {
    const messages = (a as { messages: { role: string; content: string }[] }).messages;
    return { question: messages.filter((m) => m.role === "user").pop()?.content, grounded: messages.some((m) => m.role === "system" && m.content.startsWith(GROUNDING)) };
  });

async function until(test: () => boolean) {
  for (let i = 0; i < 200 && !test(); i++) await act(async () => new Promise((r) => setTimeout(r, 5)));
}

function typeInto(element: HTMLInputElement | HTMLTextAreaElement, text: string) {
  const proto = element instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(element, text);
    element.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

beforeEach(() => {
  askStore.apply(() => EMPTY_ASK);
  askRunStore.apply(() => INITIAL_RUN);
  askStore.apply((s) => setMounted(setGrounding(s, ORDERS), { source: "/data/shop", tables: ["orders"], signature: null }));
});

afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

describe("the Ask screen", () => {
  it("Retry asks the failed turn's own question again, grounded in the selected catalog dataset", async () => {
    const { calls } = shell();
    page = await mount(<AppearanceProvider><AskScreen empty={false} /></AppearanceProvider>);
    typeInto(page.host.querySelector<HTMLInputElement>("#ask-input")!, "total amount of orders");
    await click(page.host.querySelector(".ask-box button[type=submit]"));
    await until(() => !!page!.host.querySelector(".ask-error"));
    expect(page.host.querySelector(".ask-error")?.textContent).toContain("invalid_sql: refused");
    expect(page.host.querySelector('.plan-steps [data-status="running"]')).toBeNull();

    await click(buttonNamed(page.host.querySelector(".ask-error")!, "Retry"));
    await until(() => calls("generate_sql_stream").length === 2 && !!page!.host.querySelector(".ask-error"));
    expect(generations(calls)).toEqual([
      { question: "total amount of orders", grounded: true },
      { question: "total amount of orders", grounded: true },
    ]);
  });

  it("with nothing mounted offers Open Sources and reads no schema", async () => {
    const { calls } = shell();
    askStore.apply((s) => setMounted(s, { source: null, tables: [], signature: null }));
    const went: string[] = [];
    page = await mount(<AppearanceProvider><AskScreen empty={false} onNavigate={(t) => went.push(t)} /></AppearanceProvider>);
    typeInto(page.host.querySelector<HTMLInputElement>("#ask-input")!, "total amount of orders");
    await click(page.host.querySelector(".ask-box button[type=submit]"));
    await until(() => !!page!.host.querySelector(".ask-error"));
    expect(page.host.querySelector(".ask-error p")?.textContent).toBe("Mount a data volume in Connect first so the planner can read your schema.");
    await click(buttonNamed(page.host.querySelector(".ask-error")!, "Open Sources"));
    expect(went).toEqual(["connect"]);
    expect(calls("get_schema_info")).toEqual([]);
  });
});

describe("an answer of another engine", () => {
  const FOLDER_ROWS = { columns: ["amount"], rows: [[1], [2], [3], [4], [5]], row_count: 5 };

  // A question whose query job is held until the test lets its poll answer; meanwhile another
  // engine is installed (the record and the back end's session move to epoch 6).
  async function askAcrossAnInstall(answer: (epoch: number) => unknown) {
    let sessionEpoch = 5;
    const poll = heldAnswers();
    const { calls } = shell({
      validate_sql_plan: { valid: true },
      submit_query_execution_job: { job_id: "j1", status: "queued", session_epoch: 5 },
      get_query_execution_result: poll.answer,
      get_analytical_session: () => ({ epoch: sessionEpoch, tableNames: ["orders"] }),
    });
    activeConnection.set({ ...NO_SESSION, tables: ["orders"], epoch: 5 });
    askStore.apply((s) => setMounted(s, { source: "/data/shop", tables: ["orders"], signature: null, epoch: 5 }));
    page = await mount(<AppearanceProvider><AskScreen empty={false} /></AppearanceProvider>);
    typeInto(page.host.querySelector<HTMLInputElement>("#ask-input")!, "total amount of orders");
    await click(page.host.querySelector(".ask-box button[type=submit]"));
    await until(() => poll.calls() === 1);
    sessionEpoch = 6;
    act(() => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 6 }));
    await poll.release(0, answer(5));
    await until(() => !!page!.host.querySelector(".ask-error"));
    return calls;
  }

  it.each([
    ["the back end refused, as the session changed while the query ran", () => ({ job_id: "j1", status: "failed", result: null, error_info: { code: "stale_session", message: ENGINE_CHANGED.replace("stale_session: ", "") }, session_epoch: 5 })],
    ["the job completed before the install, and is read after it", (epoch: number) => ({ job_id: "j1", status: "completed", result: FOLDER_ROWS, session_epoch: epoch })],
  ])("is not shown under the new engine: %s", async (_case, answer) => {
    const calls = await askAcrossAnInstall(answer);
    expect(page!.host.querySelector(".ask-answer")).toBeNull();
    expect(page!.host.querySelector(".ask-error p")?.textContent).toBe(ENGINE_CHANGED);
    // The query's SQL was written once: a stale answer is not repaired against another schema.
    expect(calls("submit_query_execution_job")).toHaveLength(1);
  });
});

describe("the floating overlay", () => {
  it("asks with the selected catalog dataset and what is mounted", async () => {
    const { calls } = shell();
    page = await mount(<AiOverlay onClose={() => {}} />);
    const box = page.host.querySelector("textarea")!;
    typeInto(box, "total amount of orders");
    act(() => void box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await until(() => calls("generate_sql_stream").length === 1);
    expect(generations(calls)).toEqual([{ question: "total amount of orders", grounded: true }]);
  });

  it("shows no answer of an engine installed while the turn ran, as the Ask screen does", async () => {
    // A forecast turn: its query completes under the folder, then the server is installed while
    // the forecast is out.
    let sessionEpoch = 5;
    const forecast = heldAnswers();
    shell({
      plan_analysis_execution: { lane: "forecast" },
      validate_sql_plan: { valid: true },
      submit_query_execution_job: { job_id: "j1", status: "queued", session_epoch: 5 },
      get_query_execution_result: { job_id: "j1", status: "completed", result: { columns: ["amount"], rows: [[1]], row_count: 1 }, session_epoch: 5 },
      get_analytical_session: () => ({ epoch: sessionEpoch, tableNames: ["orders"] }),
      run_advanced_forecast: forecast.answer,
    });
    activeConnection.set({ ...NO_SESSION, tables: ["orders"], epoch: 5 });
    askStore.apply((s) => setMounted(s, { source: "/data/shop", tables: ["orders"], signature: null, epoch: 5 }));
    page = await mount(<AiOverlay onClose={() => {}} />);
    const box = page.host.querySelector("textarea")!;
    typeInto(box, "total amount of orders");
    act(() => void box.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true })));
    await until(() => forecast.calls() === 1);
    sessionEpoch = 6;
    act(() => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", tables: ["flights"], epoch: 6 }));
    await forecast.release(0, { points: [] });
    const replies = () => askStore.value.conversation.map((m) => m.content);
    await until(() => replies().some((r) => r.startsWith("❌")));
    expect(replies().filter((r) => r.startsWith("Executed SQL") || r.startsWith("❌"))).toEqual([`❌ Agent Sequence Failed: ${ENGINE_CHANGED}`]);
  });
});
