import { act } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { askRunStore, INITIAL_RUN } from "../ask/askRun";
import { AskScreen } from "../ask/AskScreen";
import { DashboardsScreen } from "../dashboards/DashboardsScreen";
import { dashboardStore } from "../dashboards/dashboardStore";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { mount, settle, type Mounted } from "../testing/mount";
import { AppearanceProvider } from "./AppearanceContext";
import { askChartPalette, askPaletteOverride, widgetChartColors } from "./chartColors";
import { CHART_PALETTES } from "./palettes";
import { dashboardLook, DEFAULT_LOOK, QUICK_LOOKS } from "./styleProfiles";

// The colours each drawn chart was given, newest last.
const drawn = vi.hoisted(() => [] as unknown[]);
vi.mock("../charts/echartsSetup", () => ({
  echarts: {
    registerMap: () => {},
    init: () => ({ setOption: (option: { color?: unknown }) => drawn.push(option.color), on: () => {}, resize: () => {}, dispose: () => {} }),
  },
}));

const RESULT = { columns: ["region", "revenue"], rows: [["north", 10], ["south", 20]] };
const lastColors = () => drawn[drawn.length - 1];
// Charts load in their own chunk: wait until one is drawn.
async function drawnSoon() {
  for (let i = 0; i < 200 && !drawn.length; i++) await act(async () => new Promise((r) => setTimeout(r, 10)));
}

describe("chart colour rules", () => {
  it.each([
    ["a palette override wins", "ocean", "vibrant", "aurora", "dark", "ocean"],
    ["track follows the dashboard palette", "track", "vibrant", null, "dark", "vibrant"],
    ["track with an unknown dashboard palette falls back", "track", "nope", null, "light", "prism"],
    ["no override: the stored default", null, "vibrant", "sns_deep", "light", "sns_deep"],
    ["no override, no default: aurora in dark", null, "vibrant", null, "dark", "aurora"],
    ["an unknown override reads as none", "nope", "vibrant", null, "light", "prism"],
  ] as const)("Ask: %s", (_, override, dashboard, stored, mode, expected) => {
    expect(askChartPalette(override, dashboard, stored, mode)).toBe(expected);
  });

  it("a widget's own palette and accent come before the dashboard's palette", () => {
    expect(widgetChartColors(undefined, "pastel")).toEqual(CHART_PALETTES.pastel);
    expect(widgetChartColors({ chartPalette: "ocean" }, "pastel")).toEqual(CHART_PALETTES.ocean);
    expect(widgetChartColors({ accentColor: "#123456" }, "pastel")).toEqual(["#123456", ...CHART_PALETTES.pastel]);
    expect(widgetChartColors({ chartPalette: "nope" }, "nope")).toBeUndefined();
  });
});

describe("charts drawn in the chosen palette", () => {
  let page: Mounted | null = null;
  beforeEach(() => {
    drawn.length = 0;
    installFakeShell({ get_dashboards: [], list_layout_snapshots: [], get_llm_config: {}, get_schema_info: {} });
  });
  afterEach(() => {
    page?.unmount();
    page = null;
    removeFakeShell();
    act(() => {
      dashboardLook.set(DEFAULT_LOOK);
      dashboardStore.reset();
      askRunStore.apply(() => INITIAL_RUN);
      askPaletteOverride.set(null);
    });
    localStorage.clear();
  });

  it("a dashboard widget takes the applied look's palette unless it names its own", async () => {
    act(() => {
      dashboardLook.set(QUICK_LOOKS.find((q) => q.name === "Neon Zolan")!.look);
      dashboardStore.addResult("SELECT 1", "bar", RESULT, "Plain");
    });
    page = await mount(<DashboardsScreen />);
    await drawnSoon();
    expect(lastColors()).toEqual(CHART_PALETTES.vibrant);

    act(() => dashboardStore.updateWidget(dashboardStore.value.doc.widgets[0].id, (w) => ({ ...w, styleOverrides: { chartPalette: "seq_viridis" } })));
    await settle();
    expect(lastColors()).toEqual(CHART_PALETTES.seq_viridis);
  });

  it("Ask's chart: the window palette, then its override, stored under its key", async () => {
    localStorage.setItem("zolan_appearance_v1", JSON.stringify({ mode: "light", themePresetKey: "zolan2026", accentOverride: null, chartPaletteDefault: "autumn" }));
    act(() => askRunStore.apply((s) => ({ ...s, answer: { sql: "SELECT 1", result: RESULT, chartType: "bar", chartReason: null, lane: "answer" as never } })));
    page = await mount(<AppearanceProvider><AskScreen empty={false} /></AppearanceProvider>);
    await drawnSoon();
    expect(lastColors()).toEqual(CHART_PALETTES.autumn);

    const select = page.host.querySelector<HTMLSelectElement>('select[aria-label="Ask chart palette"]')!;
    const choose = async (value: string) => {
      act(() => {
        select.value = value;
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
      await settle();
    };
    await choose("track");
    expect(lastColors()).toEqual(CHART_PALETTES[dashboardStore.value.doc.ui.palette]);
    await choose("div_rdbu");
    expect(lastColors()).toEqual(CHART_PALETTES.div_rdbu);
    expect(localStorage.getItem("zolan_ask_chart_palette_override")).toBe("div_rdbu");
  });
});
