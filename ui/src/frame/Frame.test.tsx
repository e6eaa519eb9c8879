import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;

beforeEach(async () => {
  localStorage.setItem("zolan_first_run", "false");
  window.matchMedia ??= (() => ({ matches: false })) as unknown as typeof window.matchMedia;
  host = document.createElement("div");
  document.body.append(host);
  root = createRoot(host);
  await act(async () => root.render(<App />));
  await act(async () => new Promise((r) => setTimeout(r, 0)));
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
  localStorage.clear();
});

const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

describe("the frame outside the shell", () => {
  it("renders the title, the rail and an empty Home without any error", () => {
    expect(host.querySelector("h1")?.textContent).toBe("Varnoth");
    expect(host.querySelectorAll(".rail-entry").length).toBeGreaterThanOrEqual(10);
    expect(host.textContent).toContain("Everything looks quiet.");
    expect(host.textContent).toContain("Connect data");
    expect(host.textContent).toContain("No sources yet");
    expect(host.querySelector(".window-controls")).toBeNull();
    expect(host.querySelector(".error-screen")).toBeNull();
  });

  it("Ctrl+3 in a field goes to Ask; g in a field does not open the lens", async () => {
    const pill = host.querySelector<HTMLElement>(".askbar.pill")!;
    await act(async () => pill.click());
    const box = host.querySelector("textarea")!;
    press(box, { key: "g" });
    expect(document.querySelector(".lens")).toBeNull();
    press(box, { key: "3", ctrlKey: true });
    expect(host.querySelector('[data-phase="query"]')).not.toBeNull();
    press(document.body, { key: "g" });
    expect(document.querySelector(".lens")).not.toBeNull();
  });

  it("the first-run welcome stores its flag when closed", async () => {
    act(() => root.unmount());
    localStorage.removeItem("zolan_first_run");
    root = createRoot(host);
    await act(async () => root.render(<App />));
    await act(async () => new Promise((r) => setTimeout(r, 0)));
    const start = [...host.querySelectorAll("button")].find((b) => b.textContent === "Start exploring")!;
    await act(async () => start.click());
    expect(localStorage.getItem("zolan_first_run")).toBe("false");
    expect(host.querySelector(".welcome")).toBeNull();
  });

  it("a canvas keeps its scroll position in session storage and gets it back; [ collapses the rail", async () => {
    sessionStorage.setItem("zolan_canvas_scroll_query", "120");
    press(document.body, { key: "3", ctrlKey: true });
    const canvas = host.querySelector<HTMLElement>("main.canvas")!;
    expect(canvas.scrollTop).toBe(120);
    canvas.scrollTop = 40;
    act(() => void canvas.dispatchEvent(new Event("scroll")));
    expect(sessionStorage.getItem("zolan_canvas_scroll_query")).toBe("40");
    press(document.body, { key: "[" });
    expect(host.querySelector(".rail.collapsed")).not.toBeNull();
    sessionStorage.clear();
  });
});
