// Application preferences: one document per user, kept by the back end. The page writes the
// whole document back on every change, but only after the first load finished, so that the
// defaults never overwrite a stored document.
import { invoke } from "../bridge";
import { systemMode as currentSystemMode } from "../appearance/appearanceState";
import type { ColorMode } from "../appearance/themes";

export interface AppPreferences {
  defaultThemeMode: ColorMode;
  defaultPalette: string;
  adaptiveMode: "off" | "auto-time" | "auto-app-mode";
  showRightSidebar: boolean;
  activeStyleProfileId: string | null;
  activeWorkspaceId: string | null;
  uiThemePreset: string;
  dashboardFocusMode: boolean;
  analysisMode: "auto" | "basic_sql" | "advanced_sql" | "ml_analytics";
  smartChartAiAssist: boolean;
}

export function defaultAppPreferences(systemMode: ColorMode): AppPreferences {
  return {
    defaultThemeMode: systemMode,
    defaultPalette: "dark",
    adaptiveMode: "off",
    showRightSidebar: true,
    activeStyleProfileId: null,
    activeWorkspaceId: null,
    uiThemePreset: "zolan2026",
    dashboardFocusMode: true,
    analysisMode: "auto",
    smartChartAiAssist: false,
  };
}

const oneOf = <T extends string>(value: unknown, allowed: readonly T[], fallback: T): T =>
  allowed.includes(value as T) ? (value as T) : fallback;
const bool = (value: unknown, fallback: boolean) => (typeof value === "boolean" ? value : fallback);
const idOrNull = (value: unknown, fallback: string | null) => (typeof value === "string" || value === null ? value : fallback);

// The stored document arrives as JSON text or as an object; unknown keys are ignored and a bad
// value keeps its default.
export function parseAppPreferences(stored: unknown, systemMode: ColorMode): AppPreferences {
  const d = defaultAppPreferences(systemMode);
  let raw = stored;
  if (typeof raw === "string") {
    try {
      raw = JSON.parse(raw);
    } catch {
      return d;
    }
  }
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return d;
  const r = raw as Record<string, unknown>;
  return {
    defaultThemeMode: oneOf(r.defaultThemeMode, ["light", "dark"], d.defaultThemeMode),
    defaultPalette: typeof r.defaultPalette === "string" ? r.defaultPalette : d.defaultPalette,
    adaptiveMode: oneOf(r.adaptiveMode, ["off", "auto-time", "auto-app-mode"], d.adaptiveMode),
    showRightSidebar: bool(r.showRightSidebar, d.showRightSidebar),
    activeStyleProfileId: idOrNull(r.activeStyleProfileId, d.activeStyleProfileId),
    activeWorkspaceId: idOrNull(r.activeWorkspaceId, d.activeWorkspaceId),
    uiThemePreset: typeof r.uiThemePreset === "string" ? r.uiThemePreset : d.uiThemePreset,
    dashboardFocusMode: bool(r.dashboardFocusMode, d.dashboardFocusMode),
    analysisMode: oneOf(r.analysisMode, ["auto", "basic_sql", "advanced_sql", "ml_analytics"], d.analysisMode),
    smartChartAiAssist: bool(r.smartChartAiAssist, d.smartChartAiAssist),
  };
}

export interface PreferenceBackend {
  load(): Promise<unknown>;
  save(payload: string): Promise<unknown>;
}

export const bridgeBackend: PreferenceBackend = {
  load: () => invoke("get_app_preferences"),
  save: (payload) => invoke("update_app_preferences", { payload }),
};

// Holds the preferences; `update` writes through only once `load` has finished (successfully or
// not: a failed load keeps the defaults and later changes are still saved).
export class PreferenceStore {
  private current: AppPreferences;
  private loaded = false;
  private listeners = new Set<(p: AppPreferences) => void>();

  constructor(private backend: PreferenceBackend, private systemMode: ColorMode, private log: (message: string, error: unknown) => void = console.warn) {
    this.current = defaultAppPreferences(systemMode);
  }

  get value(): AppPreferences {
    return this.current;
  }

  get isLoaded(): boolean {
    return this.loaded;
  }

  async load(): Promise<AppPreferences> {
    try {
      this.current = parseAppPreferences(await this.backend.load(), this.systemMode);
    } catch (error) {
      this.log("[App] background invoke failed:", error);
    }
    this.loaded = true;
    this.emit();
    return this.current;
  }

  update(change: Partial<AppPreferences>): void {
    this.current = { ...this.current, ...change };
    this.emit();
    if (!this.loaded) return;
    this.backend.save(JSON.stringify(this.current)).catch((error) => this.log("[App] background invoke failed:", error));
  }

  subscribe(listener: (p: AppPreferences) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private emit() {
    this.listeners.forEach((l) => l(this.current));
  }
}

// The page's one preference document.
export const preferences = new PreferenceStore(bridgeBackend, currentSystemMode());
