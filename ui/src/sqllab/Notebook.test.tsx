import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { buttonNamed, click, mount, type Mounted } from "../testing/mount";
import { activeConnection } from "../sources/activeConnection";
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

function type(input: Element, value: string) {
  return act(async () => {
    const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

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
    await type(dialog()!.querySelector('input[type="password"]')!, "hunter2");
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
