import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { askStore, EMPTY_ASK, setMounted } from "../ask/askState";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { SqlLab } from "./SqlLab";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  askStore.apply(() => EMPTY_ASK);
});

describe("SQL Lab", () => {
  it("lists the tables of the engine that is active now, read again when the frame's record changes", async () => {
    let tables = ["employees"];
    installFakeShell({ get_schema_info: () => ({ tables: tables.map((name) => ({ name, columns: [] })) }) });
    page = await mount(<SqlLab />);
    await settle();
    const listed = () => [...page!.host.querySelectorAll(".schema-panel summary")].map((s) => s.textContent);
    expect(listed()).toEqual(["employees"]);
    tables = ["flights", "airports"];
    await act(async () => askStore.apply((s) => setMounted(s, { source: null, tables, signature: "sig2", epoch: 2 })));
    await settle();
    expect(listed()).toEqual(["flights", "airports"]);
  });

  it("shows none of the old engine's tables while the new one's schema is read, nor a read made before the install", async () => {
    const schema = heldAnswers();
    installFakeShell({ get_schema_info: schema.answer });
    const listed = () => [...page!.host.querySelectorAll(".schema-panel summary")].map((s) => s.textContent);
    const panel = () => page!.host.querySelector(".schema-panel")!.textContent;
    // The frame moves the record, then the mounted tables, on each install.
    const install = (epoch: number, tables: string[]) =>
      act(async () => {
        activeConnection.set({ ...NO_SESSION, tables, epoch });
        askStore.apply((s) => setMounted(s, { source: null, tables, signature: null, epoch }));
      });
    await install(1, ["employees"]);
    page = await mount(<SqlLab />);
    await schema.release(0, { tables: [{ name: "employees", columns: [] }] });
    expect(listed()).toEqual(["employees"]);
    await install(2, ["flights"]);
    expect(listed()).toEqual([]);
    expect(panel()).toContain("Loading…");
    await install(3, ["airports"]);
    await schema.release(2, { tables: [{ name: "airports", columns: [] }] });
    await schema.release(1, { tables: [{ name: "flights", columns: [] }] });
    expect(listed()).toEqual(["airports"]);
  });

  const shown = () => ({ rows: page!.host.querySelector('[aria-label="Query results"]') !== null, error: page!.host.querySelector('[role="alert"]')?.textContent ?? null });
  const engine = (epoch: number, label: string) => act(async () => activeConnection.set({ ...NO_SESSION, label, epoch }));
  const ROWS = { columns: ["n"], rows: [[1]], row_count: 1 };

  // A held answer of `{ fail }` stands for the query failing with that text.
  const heldQuery = (query: ReturnType<typeof heldAnswers>) => () =>
    query.answer().then((v) => {
      if (v && typeof v === "object" && "fail" in v) throw (v as { fail: string }).fail;
      return v;
    });

  it.each([
    ["rows", JSON.stringify(ROWS)],
    ["an error", { fail: "canceling statement due to statement timeout" }],
  ])("does not show %s of a Run started under another engine, and Run is free again at once", async (_, answer) => {
    const query = heldAnswers();
    installFakeShell({ get_schema_info: { tables: [] }, execute_query: heldQuery(query) });
    await engine(11, "/data/hr");
    askStore.apply((s) => ({ ...s, sql: "SELECT count(*) AS n FROM employees" }));
    page = await mount(<SqlLab />);
    await click(buttonNamed(page.host, "Run"));
    expect(buttonNamed(page.host, "Running…")).toBeDefined();
    await engine(12, "PostgreSQL");
    expect(buttonNamed(page.host, "Run")?.disabled).toBe(false);
    await query.release(0, answer);
    await settle();
    expect(shown()).toEqual({ rows: false, error: null });
  });

  it("clears a shown answer when the engine changes, and keeps it when only the name does", async () => {
    installFakeShell({ get_schema_info: { tables: [] }, execute_query: JSON.stringify(ROWS) });
    await engine(21, "Sales");
    askStore.apply((s) => ({ ...s, sql: "SELECT 1 AS n" }));
    page = await mount(<SqlLab />);
    await click(buttonNamed(page.host, "Run"));
    expect(shown()).toEqual({ rows: true, error: null });
    await act(async () => activeConnection.set({ ...activeConnection.value!.session, label: "Sales (renamed)" }));
    expect(shown().rows).toBe(true);
    await engine(22, "/data/hr");
    expect(shown()).toEqual({ rows: false, error: null });
  });
});
