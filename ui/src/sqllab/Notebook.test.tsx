import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, typeInto, type Mounted } from "../testing/mount";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { newCell } from "./notebook";
import { Notebook } from "./Notebook";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
  localStorage.clear();
});

const base = { list_byoc_notebooks: [], list_catalog_datasets: [], list_workspace_memory_facts: [] };


describe("notebook through the shell", () => {
  it("keeps a failed configure's dialog open with the error and stores no password", async () => {
    const { calls } = installFakeShell({
      ...base,
      configure_postgres_engine: () => {
        throw "password authentication failed";
      },
    });
    page = await mount(<Notebook />);
    await click(buttonNamed(page.host, "PostgreSQL"));
    const dialog = () => document.querySelector('[role="dialog"][aria-label="Connect to PostgreSQL"]');
    expect(dialog()).not.toBeNull();
    await typeInto(dialog()!.querySelector('input[type="password"]')!, "hunter2");
    await click(buttonNamed(dialog()!, "Connect"));
    expect(calls("configure_postgres_engine")).toEqual([{ host: "localhost", port: 5432, database: "", username: "", password: "hunter2", sslMode: "prefer" }]);
    expect(dialog()?.textContent).toContain("password authentication failed");
    expect(JSON.stringify({ ...localStorage })).not.toContain("hunter2");
  });

  it("a compute target that installs an engine tells the frame, named by the target and without a schema reveal", async () => {
    installFakeShell({
      ...base,
      configure_postgres_engine: ["flights"],
      get_analytical_session: { epoch: 4, tableNames: ["flights"], activeProfileKey: "pg_old", activeLabel: "Old warehouse" },
    });
    page = await mount(<Notebook />);
    await click(buttonNamed(page.host, "PostgreSQL"));
    const dialog = document.querySelector('[role="dialog"][aria-label="Connect to PostgreSQL"]')!;
    await click(buttonNamed(dialog, "Connect"));
    expect(activeConnection.value).toMatchObject({ reveal: false, session: { profileKey: null, label: "PostgreSQL", tables: ["flights"], epoch: 4 } });
  });

  it("keeps the cells in the editor when the store refuses the save", async () => {
    installFakeShell({
      ...base,
      save_byoc_notebook: () => {
        throw "Notebook 7 not found";
      },
    });
    page = await mount(<Notebook initial={{ id: 7, name: "Q3", description: null, cells: [newCell("sql", "SELECT 42")] }} />);
    await click(buttonNamed(page.host, "Save"));
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe("Notebook 7 not found");
    expect(page.host.querySelectorAll(".notebook-cell")).toHaveLength(1);
    expect(page.host.querySelector<HTMLTextAreaElement>('[aria-label="SQL cell"]')?.value ?? page.host.querySelector(".cm-content")?.textContent).toBe("SELECT 42");
  });
});

describe("a notebook cell's answer", () => {
  it("that arrives after the active engine changed is not shown under the new one", async () => {
    const query = heldAnswers();
    installFakeShell({ ...base, execute_query: query.answer });
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 81, engineKind: "postgresql" }));
    page = await mount(<Notebook initial={{ id: null, name: "Q3", description: null, cells: [newCell("sql", "SELECT 1 AS n")] }} />);
    await click(buttonNamed(page.host, "Run"));
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "/data/hr", epoch: 82, engineKind: "local_filesystem" }));
    await query.release(0, JSON.stringify({ columns: ["n"], rows: [[1]] }));
    expect(page.host.querySelector('[aria-label="SQL cell rows"]')).toBeNull();
    expect(page.host.querySelector(".notebook-cell [role=alert]")?.textContent).toBe("The active engine changed while this cell ran; run it again.");
    await click(buttonNamed(page.host, "Run"));
    await query.release(1, JSON.stringify({ columns: ["n"], rows: [[1]] }));
    expect(page.host.querySelector('[aria-label="SQL cell rows"]')).not.toBeNull();
  });
});

describe("a catalog dataset inserted", () => {
  it("adds no cell from tables read while another engine was installed", async () => {
    const schema = heldAnswers();
    installFakeShell({ ...base, list_catalog_datasets: [{ datasetId: "ds_orders", name: "orders" }], get_schema_info: schema.answer });
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "/data/shop", epoch: 61, engineKind: "local_filesystem" }));
    page = await mount(<Notebook />);
    const picker = [...page.host.querySelectorAll("label")].find((l) => l.firstChild?.textContent === "Catalog dataset")!.querySelector("select")!;
    const insert = () => act(async () => {
      picker.value = "ds_orders";
      picker.dispatchEvent(new Event("change", { bubbles: true }));
    });
    const cells = () => [...page!.host.querySelectorAll(".notebook-cell")];
    const before = cells().length;
    await insert();
    await act(async () => activeConnection.set({ ...NO_SESSION, label: "PostgreSQL", epoch: 62, engineKind: "postgresql" }));
    await schema.release(0, { engine_kind: "local_filesystem", tables: [{ name: "orders", columns: [] }] });
    expect(cells()).toHaveLength(before);
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe("The active engine changed while its tables were read; insert the dataset again.");
    await insert();
    await schema.release(1, { engine_kind: "postgresql", tables: [] });
    expect(cells()).toHaveLength(before + 1);
    expect(cells()[before]?.textContent).toContain("is a catalog entry");
  });
});

describe("the notebook's compute marks", () => {
  // The back end: each install bumps the session's epoch and names its engine's kind.
  function backEnd() {
    const session = { epoch: 70, engineKind: "local_filesystem" };
    const install = (engineKind: string) => () => {
      session.epoch++;
      session.engineKind = engineKind;
      return ["flights"];
    };
    return installFakeShell({ ...base, configure_postgres_engine: install("postgresql"), get_analytical_session: () => ({ ...session, tableNames: ["flights"] }) });
  }
  const mountFolder = () => act(async () => activeConnection.set({ ...NO_SESSION, label: "/data/hr", epoch: 90, engineKind: "local_filesystem" }));
  const sqlMarks = () => [...page!.host.querySelectorAll('[aria-label="Compute targets"] div:first-child button[aria-pressed="true"]')].map((b) => b.firstChild?.textContent);
  const runsOn = () => page!.host.querySelector(".compute-engine")?.textContent;
  const pgDialog = () => document.querySelector('[role="dialog"][aria-label="Connect to PostgreSQL"]');
  const field = (label: string) => [...pgDialog()!.querySelectorAll("label")].find((l) => l.firstChild?.textContent === label)!.querySelector("input")!;
  const connectPostgres = async () => {
    await click(buttonNamed(page!.host, "PostgreSQL"));
    await typeInto(field("Host"), "db");
    await typeInto(field("Password"), "pw");
    await click(buttonNamed(pgDialog()!, "Connect"));
  };

  it("marks PostgreSQL only while its engine answers; after a mount local is marked, and choosing PostgreSQL again asks for the password", async () => {
    const { calls } = backEnd();
    await mountFolder();
    page = await mount(<Notebook />);
    expect([sqlMarks(), runsOn()]).toEqual([["local files through the embedded engine"], "SQL cells run on: /data/hr"]);
    await connectPostgres();
    expect([sqlMarks(), runsOn()]).toEqual([["PostgreSQL"], "SQL cells run on: PostgreSQL"]);
    await mountFolder();
    expect([sqlMarks(), runsOn()]).toEqual([["local files through the embedded engine"], "SQL cells run on: /data/hr"]);
    await click(buttonNamed(page.host, "PostgreSQL"));
    expect([field("Host").value, field("Password").value]).toEqual(["db", ""]);
    await typeInto(field("Password"), "pw");
    await click(buttonNamed(pgDialog()!, "Connect"));
    expect(calls("configure_postgres_engine")).toHaveLength(2);
    expect(sqlMarks()).toEqual(["PostgreSQL"]);
  });

  it("a PostgreSQL choice remembered from before marks nothing until its dialog installs it", async () => {
    backEnd();
    localStorage.setItem("zolan_compute_target", JSON.stringify({ kind: "postgres", config: { host: "db", port: "5432", database: "sales", username: "ann" } }));
    await act(async () => activeConnection.set({ ...NO_SESSION, profileKey: "bq", label: "Events", epoch: 91, engineKind: "bigquery" }));
    page = await mount(<Notebook />);
    expect([sqlMarks(), runsOn()]).toEqual([[], "SQL cells run on: Events"]);
    await click(buttonNamed(page.host, "PostgreSQL"));
    expect(field("Database").value).toBe("sales");
  });

  it("choosing local while PostgreSQL answers keeps PostgreSQL marked and says where the cells run", async () => {
    backEnd();
    await mountFolder();
    page = await mount(<Notebook />);
    await connectPostgres();
    await click(buttonNamed(page.host, "local files through the embedded engine"));
    expect([sqlMarks(), runsOn()]).toEqual([["PostgreSQL"], "SQL cells run on: PostgreSQL"]);
    expect(page.host.querySelector('[role="status"]')?.textContent).toBe("SQL cells run on PostgreSQL until a folder is mounted in Sources.");
    await click(buttonNamed(page.host, "PostgreSQL"));
    expect(pgDialog()).toBeNull();
  });

  it("a target's install that lands after its dialog was cancelled leaves the dialog opened since then alone", async () => {
    const held = heldAnswers();
    installFakeShell({ ...base, configure_postgres_engine: held.answer, get_analytical_session: { epoch: 92, engineKind: "postgresql" } });
    await mountFolder();
    page = await mount(<Notebook />);
    await connectPostgres();
    await click(buttonNamed(pgDialog()!, "Cancel"));
    await click(buttonNamed(page.host, "AWS Glue"));
    const glue = () => document.querySelector('[role="dialog"]')?.getAttribute("aria-label");
    expect(glue()).toBe("AWS Glue — configure");
    await held.release(0, ["flights"]);
    expect(glue()).toBe("AWS Glue — configure");
    expect(runsOn()).toBe("SQL cells run on: PostgreSQL");
  });
});
