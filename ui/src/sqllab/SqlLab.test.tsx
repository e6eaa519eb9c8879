import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { askStore, EMPTY_ASK, setMounted } from "../ask/askState";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { mount, settle, type Mounted } from "../testing/mount";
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
});
