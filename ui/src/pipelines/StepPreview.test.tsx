import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { activeConnection } from "../sources/activeConnection";
import { NO_SESSION } from "../startup/startupReads";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { StepProperties } from "./StepProperties";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const spec = JSON.stringify({ version: 2, nodes: [{ id: "orders", kind: "sql", sql: "select * from orders" }], edges: [] });
const rows = { columns: ["id"], rows: [[7]] };
const install = (epoch: number) => act(() => activeConnection.set({ ...NO_SESSION, epoch, label: `engine ${epoch}` }));
const grid = () => page!.host.querySelector("[aria-label='Preview rows']");

describe("a step's row preview belongs to the engine that answered it", () => {
  it.each([
    { answer: "rows", release: (held: ReturnType<typeof heldAnswers>) => held.release(0, rows) },
    { answer: "an error", release: (held: ReturnType<typeof heldAnswers>) => held.release(0, Promise.reject("Catalog Error: no orders")) },
  ])("$answer from the engine replaced while it ran are not shown", async ({ release }) => {
    await install(1);
    const held = heldAnswers();
    installFakeShell({ execute_query: held.answer });
    page = await mount(<StepProperties text={spec} stepId="orders" pipelineId="p" onEdit={() => {}} />);
    await click(buttonNamed(page.host, "Preview 100 rows"));
    await install(2);
    await release(held);
    await settle();
    expect(grid()).toBeNull();
    expect(page.host.textContent).toContain("The active engine changed while this preview ran; run it again.");
    expect(page.host.textContent).not.toContain("no orders");
  });

  it("rows shown go when the engine changes", async () => {
    await install(1);
    installFakeShell({ execute_query: rows });
    page = await mount(<StepProperties text={spec} stepId="orders" pipelineId="p" onEdit={() => {}} />);
    await click(buttonNamed(page.host, "Preview 100 rows"));
    await settle();
    expect(grid()).not.toBeNull();
    await settle();
    await install(2);
    await settle();
    expect(grid()).toBeNull();
  });
});
