import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { click, mount, press, type Mounted } from "../testing/mount";
import PipelineCanvas, { type CanvasProps } from "./PipelineCanvas";

// The canvas measures its pane; jsdom has no ResizeObserver.
globalThis.ResizeObserver ??= class { observe() {} unobserve() {} disconnect() {} };

const spec = (ids: string[]) =>
  JSON.stringify({
    version: 2,
    nodes: ids.map((id, i) => ({ id, kind: i === 0 ? "source" : "sql", sql: "SELECT 1" })),
    edges: ids.slice(1).map((id, i) => ({ from: ids[i], to: id })),
  });

const NO_SCHEDULE = { cron: "", timezone: "UTC", upstream: [] };
const NO_SCHEDULES: CanvasProps["workspaceSchedules"] = [];

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

describe("pipeline canvas", () => {
  // The canvas is handed its handlers once; what they edit must be the text of the latest render.
  it("edits the text it was last given, not the one it was opened with", async () => {
    const onEdit = vi.fn();
    const onSelect = vi.fn();
    const props = (text: string): CanvasProps => ({ text, selected: null, onSelect, onEdit, editorSchedule: NO_SCHEDULE, workspaceSchedules: NO_SCHEDULES, onUndo() {}, onRedo() {}, canUndo: false, canRedo: false });
    page = await mount(<PipelineCanvas {...props(spec(["a", "b"]))} />);
    await act(async () => page!.root.render(<PipelineCanvas {...props(spec(["a", "b", "c"]))} />));

    const card = [...page.host.querySelectorAll(".react-flow__node")].find((n) => n.querySelector(".step-id")?.textContent === "b")!;
    await click(card);
    expect(onSelect).toHaveBeenLastCalledWith("b");

    await press(card, { key: "Delete" });
    const edited = JSON.parse(onEdit.mock.lastCall![0]);
    expect(edited.nodes.map((n: { id: string }) => n.id)).toEqual(["a", "c"]);
    expect(edited.edges).toEqual([]);
  });

  it("closes its context menu on Escape and on a press elsewhere", async () => {
    const props: CanvasProps = { text: spec(["a", "b"]), selected: null, onSelect() {}, onEdit() {}, editorSchedule: NO_SCHEDULE, workspaceSchedules: NO_SCHEDULES, onUndo() {}, onRedo() {}, canUndo: false, canRedo: false };
    page = await mount(<PipelineCanvas {...props} />);
    const card = page.host.querySelector(".react-flow__node")!;
    const menu = () => page!.host.querySelector(".canvas-menu");
    const rightClick = () => act(async () => void card.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    await rightClick();
    expect(menu()?.textContent).toContain("Duplicate");
    await press(document.body, { key: "Escape" });
    expect(menu()).toBeNull();
    await rightClick();
    await act(async () => void page!.host.querySelector(".canvas-toolbar")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(menu()).toBeNull();
  });
});
