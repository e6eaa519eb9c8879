import { afterEach, describe, expect, it, vi } from "vitest";
import { appWindow, errorText, invoke, isInShell, listen, listenGenerateSqlChunks, openDialog, recordCallsWith, safeInvoke, type CallRecord } from ".";
import { installFakeShell } from "../testing/fakeShell";

afterEach(() => {
  delete window.__bridge;
});

describe("outside the shell", () => {
  it.each([
    ["list_workspaces", []],
    ["get_active_workspace_id", null],
    ["get_user_identity", null],
    ["list_connection_profiles", []],
    ["identity_list_providers", []],
    ["identity_current_session", null],
  ])("%s answers a fixed value", async (name, expected) => {
    expect(isInShell()).toBe(false);
    await expect(invoke(name)).resolves.toEqual(expected);
  });

  it("hands out a fresh list each time, so a caller's change does not leak", async () => {
    const first = await invoke<unknown[]>("list_workspaces");
    first.push("changed");
    await expect(invoke("list_workspaces")).resolves.toEqual([]);
  });

  it("fails every other call, the shell built-ins included, with a plain string", async () => {
    for (const call of [() => invoke("greet", { name: "x" }), () => invoke("LIST_WORKSPACES"), () => openDialog(), () => appWindow.close()]) {
      const error = await call().then(() => "resolved", (e: unknown) => e);
      expect(typeof error).toBe("string");
      expect(error).toMatch(/not running inside the desktop shell/i);
    }
  });

  it("listens without error and never calls the handler", () => {
    const handler = vi.fn();
    const unlisten = listen("pipeline:run_completed", handler);
    expect(typeof unlisten).toBe("function");
    unlisten();
    expect(handler).not.toHaveBeenCalled();
  });
});

describe("inside the shell", () => {
  it("passes the name, the arguments (an empty object by default) and the answer through", async () => {
    const { bridge } = installFakeShell({ greet: (args: unknown) => `Hello, ${(args as { name: string }).name}!`, list_workspaces: [{ id: "w1" }] });
    expect(isInShell()).toBe(true);
    await expect(invoke("greet", { name: "Ada" })).resolves.toBe("Hello, Ada!");
    await expect(invoke("list_workspaces")).resolves.toEqual([{ id: "w1" }]);
    expect(bridge.invoke).toHaveBeenLastCalledWith("list_workspaces", {}, undefined);
  });

  it.each([
    ["get_active_workspace_id", null],
    ["get_user_identity", null],
    ["identity_current_session", null],
    ["identity_list_providers", []],
  ])("a failure of %s stands for nothing there", async (name, expected) => {
    installFakeShell({ [name]: () => { throw "Knowledge base not initialized"; } });
    await expect(invoke(name)).resolves.toEqual(expected);
  });

  it("rejects every other failure with the command's message, the fixed outside answers included", async () => {
    installFakeShell({ list_workspaces: () => { throw "Knowledge base not initialized"; } });
    await expect(invoke("list_workspaces")).rejects.toBe("Knowledge base not initialized");
    await expect(invoke("no_such_command")).rejects.toBe("Command no_such_command not found");
  });

  it("routes dialogs and window controls to the shell built-ins, not to commands", async () => {
    const { bridge } = installFakeShell({ "shell:dialog_open": "/data/a.csv", "shell:window_is_maximized": true });
    await expect(openDialog({ title: "Select file", filters: [{ name: "Data files", extensions: ["csv"] }] })).resolves.toBe("/data/a.csv");
    expect(bridge.invoke).toHaveBeenLastCalledWith("shell:dialog_open", { title: "Select file", filters: [{ name: "Data files", extensions: ["csv"] }] });
    await expect(appWindow.isMaximized()).resolves.toBe(true);
  });
});

describe("safeInvoke", () => {
  it("answers the value, or no value instead of an error", async () => {
    installFakeShell({ list_dq_rules: [1, 2], list_pii_tags: () => { throw "boom"; } });
    await expect(safeInvoke("list_dq_rules")).resolves.toEqual([1, 2]);
    await expect(safeInvoke("list_pii_tags")).resolves.toBeUndefined();
    delete window.__bridge;
    await expect(safeInvoke("list_dq_rules")).resolves.toBeUndefined();
    await expect(safeInvoke("list_workspaces")).resolves.toEqual([]);
  });
});

describe("generate_sql chunk listener", () => {
  it("hears only the chunks of its own request and nothing from the done event", () => {
    const { emit } = installFakeShell({});
    const mine: string[] = [];
    const theirs: string[] = [];
    const stopMine = listenGenerateSqlChunks("req-1", (c) => mine.push(c));
    listenGenerateSqlChunks("req-2", (c) => theirs.push(c));

    const send = (requestId: string, chunk: string, done = false) =>
      emit("zolan://generate_sql_chunk", { requestId, chunk, done });
    send("req-1", "SELECT ");
    send("req-2", "WITH ");
    send("req-1", "1");
    send("req-1", "ignored", true);
    send("req-3", "stray");
    stopMine();
    send("req-1", " after unlisten");

    expect(mine).toEqual(["SELECT ", "1"]);
    expect(theirs).toEqual(["WITH "]);
  });
});

describe("the command log", () => {
  afterEach(() => recordCallsWith(null));

  it("hears each command's name, outcome and a summary without values", async () => {
    const heard: CallRecord[] = [];
    recordCallsWith((r) => heard.push(r));
    installFakeShell({
      list_dq_rules: [{ id: "a" }, { id: "b" }],
      save_connection_credentials: null,
      get_llm_config: { api_key: "sk-live-secret" },
      activate_profile: () => {
        throw "x".repeat(200);
      },
    });
    await invoke("list_dq_rules", { limit: 400 });
    await invoke("save_connection_credentials", { secretPayload: "hunter2" });
    await invoke("get_llm_config");
    await invoke("activate_profile").catch(() => {});
    expect(heard).toEqual([
      { command: "list_dq_rules", success: true, summary: "2 items" },
      { command: "save_connection_credentials", success: true, summary: "no value" },
      { command: "get_llm_config", success: true, summary: "object" },
      { command: "activate_profile", success: false, summary: `${"x".repeat(160)}…` },
    ]);
    expect(JSON.stringify(heard)).not.toMatch(/hunter2|sk-live/);
  });
});

describe("error texts", () => {
  it.each([
    ["a message string", "Knowledge base not initialized", "Knowledge base not initialized"],
    ["an Error", new Error("boom"), "boom"],
    ["a failure object with a message", { message: "Binder Error: column x not found", kind: "planning_error" }, "Binder Error: column x not found"],
    ["an object without one", { code: 7 }, '{"code":7}'],
  ])("%s", (_, error, text) => expect(errorText(error)).toBe(text));
});
