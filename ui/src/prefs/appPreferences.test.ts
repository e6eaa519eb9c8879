import { describe, expect, it, vi } from "vitest";
import { PreferenceStore, defaultAppPreferences, parseAppPreferences, type PreferenceBackend } from "./appPreferences";

function fakeBackend(stored: unknown, failLoad = false) {
  let release: () => void = () => {};
  const gate = new Promise<void>((r) => (release = r));
  const backend: PreferenceBackend & { save: ReturnType<typeof vi.fn> } = {
    load: async () => {
      await gate;
      if (failLoad) throw "Knowledge base not initialized";
      return stored;
    },
    save: vi.fn(async () => null),
  };
  return { backend, release };
}

describe("application preferences", () => {
  it("a first start keeps the defaults and writes nothing until a change", async () => {
    const { backend, release } = fakeBackend(null);
    const store = new PreferenceStore(backend, "dark", () => {});
    store.update({ smartChartAiAssist: true }); // before the load finished: not written
    release();
    await store.load();
    expect(store.value).toEqual(defaultAppPreferences("dark"));
    expect(backend.save).not.toHaveBeenCalled();
    store.update({ analysisMode: "basic_sql" });
    expect(backend.save).toHaveBeenCalledTimes(1);
    expect(JSON.parse(backend.save.mock.calls[0][0])).toEqual({ ...defaultAppPreferences("dark"), analysisMode: "basic_sql" });
  });

  it("the stored document wins over the defaults", async () => {
    const { backend, release } = fakeBackend(JSON.stringify({ defaultThemeMode: "light", uiThemePreset: "dracula", extra: 1 }));
    release();
    const store = new PreferenceStore(backend, "dark", () => {});
    await store.load();
    expect(store.value).toMatchObject({ defaultThemeMode: "light", uiThemePreset: "dracula", defaultPalette: "dark" });
    expect(store.value).not.toHaveProperty("extra");
  });

  it("a failed load keeps the defaults, and changes after it are saved", async () => {
    const { backend, release } = fakeBackend(null, true);
    release();
    const log = vi.fn();
    const store = new PreferenceStore(backend, "light", log);
    await store.load();
    expect(log).toHaveBeenCalledWith("[App] background invoke failed:", "Knowledge base not initialized");
    store.update({ showRightSidebar: false });
    expect(backend.save).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["not json", {}],
    ["[]", {}],
    [{ adaptiveMode: "sometimes", analysisMode: "ml_analytics", dashboardFocusMode: "yes", activeWorkspaceId: 5 }, { analysisMode: "ml_analytics" }],
  ])("reads %j leniently", (stored, expected) => {
    expect(parseAppPreferences(stored, "light")).toEqual({ ...defaultAppPreferences("light"), ...expected });
  });
});
