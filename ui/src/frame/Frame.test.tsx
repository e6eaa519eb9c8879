import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { App } from "../App";
import { askRunStore, INITIAL_RUN } from "../ask/askRun";
import { askChartPick } from "../charts/chartPick";
import { paletteItems } from "../palette/paletteModel";
import { preferences } from "../prefs/appPreferences";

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

describe("every phase the rail and the palette reach has its screen", () => {
  // The pipeline canvas measures its pane; jsdom has no ResizeObserver.
  globalThis.ResizeObserver ??= class { observe() {} unobserve() {} disconnect() {} };
  const canvas = () => host.querySelector<HTMLElement>("main.canvas")!;
  // Until the screen's own chunk has replaced the loading line.
  async function shown() {
    for (let i = 0; i < 1000 && canvas().firstElementChild?.textContent === "Loading…"; i++) await act(async () => new Promise((r) => setTimeout(r, 10)));
  }
  const openFromPalette = async (label: string) => {
    press(document.body, { key: "k", ctrlKey: true });
    const item = [...document.querySelectorAll(".palette-item")].find((b) => b.querySelector(".palette-label")?.textContent === label);
    await act(async () => (item as HTMLElement).click());
    await shown();
  };

  it("no rail entry or palette destination shows a screen that is not there", async () => {
    const targets = paletteItems("home", []).filter((i) => i.effect.kind === "goto").map((i) => i.label);
    for (const entry of [...host.querySelectorAll<HTMLElement>(".rail-entry")]) {
      await act(async () => entry.click());
      await shown();
      expect(canvas().textContent, entry.textContent ?? "").not.toMatch(/on its way|^Loading…$/);
      expect(canvas().firstElementChild).not.toBeNull();
    }
    for (const label of targets) {
      await openFromPalette(label);
      expect(host.querySelector(".error-screen"), label).toBeNull();
      expect(canvas().textContent, label).not.toMatch(/on its way|^Loading…$/);
      expect(canvas().firstElementChild, label).not.toBeNull();
    }
    // Each screen loads its own chunk the first time, which takes seconds on a busy machine.
  }, 60_000);

  it("the snapshot lab is the catalog's Snapshots section, the corpus the Agent's Documents tab", async () => {
    await openFromPalette("Open Snapshot lab");
    expect(canvas().querySelector('.catalog-nav [aria-current="page"]')?.textContent).toBe("Snapshots");
    await openFromPalette("Unstructured");
    expect(canvas().querySelector('[role="tab"][aria-selected="true"]')?.textContent).toBe("Documents");
  }, 30_000);
});

describe("focus mode, search and per-phase memory", () => {
  afterEach(() => {
    preferences.update({ dashboardFocusMode: true });
    askRunStore.apply(() => INITIAL_RUN);
    askChartPick.apply(() => null);
  });
  const rail = (label: string) => act(async () => [...host.querySelectorAll<HTMLElement>(".rail-entry")].find((e) => e.textContent?.includes(label))!.click());

  it("dashboards open in focus mode without the data-setup drawer; Escape leaves it; the preference can turn it off", async () => {
    expect(host.querySelector(".data-setup")).not.toBeNull();
    await rail("Dashboards");
    expect(host.querySelector(".data-setup")).toBeNull();
    expect(host.querySelector(".focus-hint")?.textContent).toContain("Esc");
    press(document.body, { key: "Escape" });
    expect(host.querySelector(".data-setup")).not.toBeNull();
    expect(host.querySelector(".focus-hint")).toBeNull();

    await rail("Home");
    act(() => preferences.update({ dashboardFocusMode: false }));
    await rail("Dashboards");
    expect(host.querySelector(".data-setup")).not.toBeNull();
  });

  it("the status bar's Workspace actions close on a press elsewhere and on Escape, which then leaves focus mode alone", async () => {
    const toggle = () => [...host.querySelectorAll<HTMLElement>(".statusbar button")].find((b) => b.textContent === "Workspace actions")!;
    const menu = () => host.querySelector('.statusbar [role="menu"]');
    await act(async () => toggle().click());
    expect(menu()).not.toBeNull();
    await act(async () => void host.querySelector(".rail-entry")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    expect(menu()).toBeNull();

    await rail("Dashboards");
    await act(async () => toggle().click());
    press(document.body, { key: "Escape" });
    expect([menu(), host.querySelector(".focus-hint")]).toEqual([null, expect.anything()]);
    press(document.body, { key: "Escape" });
    expect(host.querySelector(".focus-hint")).toBeNull();
  });

  it("the palette's search finds a column of the shown result and opens Ask", async () => {
    act(() => askRunStore.apply((s) => ({ ...s, answer: { sql: "SELECT 1", result: { columns: ["region", "revenue_total"], rows: [] }, chartType: "bar", chartReason: null, lane: "answer" as never } })));
    press(document.body, { key: "k", ctrlKey: true });
    const input = document.querySelector<HTMLInputElement>(".palette-input")!;
    await act(async () => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, "revenue_tot");
      input.dispatchEvent(new Event("input", { bubbles: true }));
    });
    press(input, { key: "Enter" });
    expect(host.querySelector('[data-phase="query"]')).not.toBeNull();
  });

  it("each Ask phase gets back the chart type it was left with", async () => {
    press(document.body, { key: "3", ctrlKey: true });
    act(() => askChartPick.apply(() => "line"));
    press(document.body, { key: "k", ctrlKey: true });
    const sqlLab = [...document.querySelectorAll<HTMLElement>(".palette-item")].find((b) => b.querySelector(".palette-label")?.textContent === "SQL Lab")!;
    await act(async () => sqlLab.click());
    act(() => askChartPick.apply(() => "pie"));
    press(document.body, { key: "3", ctrlKey: true });
    expect(askChartPick.value).toBe("line");
    press(document.body, { key: "1", ctrlKey: true });
    press(document.body, { key: "k", ctrlKey: true });
    const again = [...document.querySelectorAll<HTMLElement>(".palette-item")].find((b) => b.querySelector(".palette-label")?.textContent === "SQL Lab")!;
    await act(async () => again.click());
    expect(askChartPick.value).toBe("pie");
  });
});
