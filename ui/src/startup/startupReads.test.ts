import { describe, expect, it, vi } from "vitest";
import { defaultSinkProfile, loadStartup, modelUsable, reconnectCandidate, traceDisclosure, type Call } from "./startupReads";

// Answers by command name; a missing name rejects like a command that is not built yet.
function fakeCall(answers: Record<string, unknown>) {
  const call = vi.fn<Call>(async (name, args) => {
    if (!(name in answers)) throw `Command ${name} not found`;
    const a = answers[name];
    return typeof a === "function" ? a(args) : a;
  });
  return call;
}

describe("start-up reads", () => {
  it("every read that fails leaves its value empty, logs one background line, and the cache is still cleared", async () => {
    const log = vi.fn();
    const call = fakeCall({ clear_dashboard_widget_result_cache: null, list_dq_rules: [{}, {}, {}] });
    const data = await loadStartup(call, log);
    expect(data).toMatchObject({ catalogDatasets: [], connectors: [], defaultSink: null, dqRuleCount: 3, traceDisclosure: null, modelUsable: false });
    expect(call).toHaveBeenCalledWith("clear_dashboard_widget_result_cache", undefined);
    expect(call).toHaveBeenCalledWith("list_catalog_datasets", { limit: 300 });
    expect(log).toHaveBeenCalledWith("[App] background invoke failed:", "Command list_connectors not found");
  });
});

describe("start-up rules", () => {
  it.each([
    [[{ profile_key: "a", has_secret: 0 }, { profile_key: "b", has_secret: true }], "b"],
    [[{ profile_key: "", has_secret: 1 }, { profile_key: "c", has_secret: 1 }], "c"],
    [[{ profile_key: "a" }], null],
  ])("reconnects %j -> %s", (profiles, key) => expect(reconnectCandidate(profiles)).toBe(key));

  it.each([
    [[{ id: "a", isDefault: 0 }, { id: "b", isDefault: 1 }], "b"],
    [[{ id: "a", isDefault: 0 }, { id: "b" }], "a"],
    [[], undefined],
  ])("default sink of %j is %s", (sinks, id) => expect(defaultSinkProfile(sinks)?.id).toBe(id));

  it.each([
    [[{ name: "nl_sql_trace_disclosure", payload: '{"show":true}' }], true],
    [[{ name: "nl_sql_trace_disclosure", payload: '{"show":false}' }], false],
    [[{ name: "nl_sql_trace_disclosure", payload: "not json" }], null],
    [[{ name: "other", payload: '{"show":true}' }], null],
  ])("trace disclosure of %j is %s", (prefs, show) => expect(traceDisclosure(prefs)).toBe(show));

  it.each([
    [{ provider: "ollama", model: "llama3" }, true],
    [{ provider: "ollama", model: "" }, false],
    [{ provider: "local_embedded", base_url: "/models/x" }, true],
    [{ provider: "openai", model: "gpt", api_key: "" }, false],
    [{ provider: "openai", model: "gpt", api_key: "sk-…abcd" }, true],
    [{ provider: "anthropic", model: "claude", has_api_key: true }, true],
    [{ provider: "", model: "x" }, false],
    [null, false],
  ])("model usable for %j: %s", (config, usable) => expect(modelUsable(config)).toBe(usable));
});
