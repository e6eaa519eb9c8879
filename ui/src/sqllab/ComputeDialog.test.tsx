import { useState } from "react";
import { afterEach, describe, expect, it } from "vitest";
import type { Invoke } from "../ask/queryJob";
import { activeConnection, installEngine } from "../sources/activeConnection";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { ComputeDialog } from "./ComputeDialog";
import { runningSqlTarget } from "./computeTargets";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

function Opened({ done }: { done: unknown[] }) {
  const [open, setOpen] = useState(true);
  return open ? <ComputeDialog kind="postgres" onDone={(t) => done.push(t)} onCancel={() => setOpen(false)} /> : null;
}

describe("Cancel during the compute dialog's Working…", () => {
  it.each([
    ["waiting its turn: the install is not sent", "waiting", 0],
    ["with its install out: the record names the engine installed, which is not the notebook's target", "out", 1],
  ] as const)("%s", async (_case, when, installs) => {
    const held = heldAnswers();
    const { bridge, calls } = installFakeShell({
      configure_local_engine: held.answer,
      configure_postgres_engine: when === "out" ? held.answer : ["flights"],
      get_analytical_session: { epoch: 7, engineKind: "postgresql", tableNames: ["flights"] },
    });
    const earlier = when === "waiting" ? installEngine(bridge.invoke as Invoke, "configure_local_engine", { path: "/d" }, { via: "configure", profileKey: null, label: "/d" }, false) : null;
    const done: unknown[] = [];
    page = await mount(<Opened done={done} />);
    await click(buttonNamed(page.host, "Connect"));
    for (let i = 0; i < 50 && !held.calls(); i++) await settle();
    expect(buttonNamed(page.host, "Working…")).toBeDefined();
    await click(buttonNamed(page.host, "Cancel"));
    await held.release(0, when === "out" ? ["flights"] : ["t"]);
    await earlier;
    for (let i = 0; i < 10; i++) await settle();
    expect(calls("configure_postgres_engine")).toHaveLength(installs);
    expect(done).toEqual([]);
    if (when === "out") {
      expect(activeConnection.value?.session).toMatchObject({ label: "PostgreSQL", epoch: 7 });
      expect(runningSqlTarget(activeConnection.value!.session)).toBeNull();
    }
  });
});
