import { EditorView } from "@codemirror/view";
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { mount, settle, type Mounted } from "../testing/mount";
import { CodeEditor } from "./CodeEditor";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
});

async function ready(host: HTMLElement): Promise<EditorView> {
  // The first load of CodeMirror can take a while on a busy machine: wait up to 15 s.
  for (let i = 0; i < 750 && host.querySelector("[data-state]")!.getAttribute("data-state") === "loading"; i++) await act(async () => new Promise((r) => setTimeout(r, 20)));
  expect(host.querySelector("[data-state]")!.getAttribute("data-state")).toBe("ready");
  return EditorView.findFromDOM(host.querySelector(".cm-editor") as HTMLElement)!;
}

const LOAD_TIMEOUT_MS = 20_000;

describe("shared code editor", () => {
  it("reports the user's edits, takes values pushed in without echoing them, and runs on Mod-Enter", async () => {
    const onChange = vi.fn();
    const onRun = vi.fn();
    const tree = (value: string) => <CodeEditor value={value} onChange={onChange} onRun={onRun} language="sql" label="SQL editor" />;
    page = await mount(tree("SELECT 1"));
    const view = await ready(page.host);
    expect(view.contentDOM.getAttribute("aria-label")).toBe("SQL editor");
    expect(view.state.doc.toString()).toBe("SELECT 1");

    act(() => view.dispatch({ changes: { from: 8, insert: " AS one" } }));
    expect(onChange).toHaveBeenLastCalledWith("SELECT 1 AS one");

    onChange.mockClear();
    await act(async () => page!.root.render(tree("SELECT 2")));
    expect(view.state.doc.toString()).toBe("SELECT 2");
    expect(onChange).not.toHaveBeenCalled();

    act(() => void view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", ctrlKey: true, bubbles: true, cancelable: true })));
    expect(onRun).toHaveBeenCalledTimes(1);
  }, LOAD_TIMEOUT_MS);

  it("loads Python for Python cells and honours read-only", async () => {
    const onChange = vi.fn();
    page = await mount(<CodeEditor value="print(1)" onChange={onChange} language="python" label="Python cell" readOnly />);
    const view = await ready(page.host);
    expect(page.host.querySelector("[data-language]")!.getAttribute("data-language")).toBe("python");
    expect(view.state.readOnly).toBe(true);
    await settle();
  }, LOAD_TIMEOUT_MS);
});
