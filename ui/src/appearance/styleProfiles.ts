// Style profiles: named looks of the dashboards (colour mode, palette, adaptive mode and the grid
// layout), stored by the back end. Applying one merges it over the default look.

export interface DashboardLayout {
  columns: number;
  gap: number;
  cardRadius: number;
  shadowIntensity: number;
  headerDensity: "compact" | "comfortable";
}

export interface DashboardLook {
  themeMode: "light" | "dark";
  palette: string;
  adaptiveMode: "off" | "auto-time" | "auto-app-mode";
  layout: DashboardLayout;
}

export interface StyleProfile {
  id: number;
  name: string;
  payload: string;
  isActive: boolean;
}

export const DEFAULT_LOOK: DashboardLook = {
  themeMode: "dark",
  palette: "dark",
  adaptiveMode: "off",
  layout: { columns: 2, gap: 16, cardRadius: 12, shadowIntensity: 2, headerDensity: "comfortable" },
};

type Row = Record<string, unknown>;
const isRow = (v: unknown): v is Row => !!v && typeof v === "object" && !Array.isArray(v);
// A layout value: a finite number held within [min, max], else the fallback.
export const boundedNumber = (v: unknown, fallback: number, min = 0, max = Number.MAX_SAFE_INTEGER) =>
  typeof v === "number" && Number.isFinite(v) ? Math.min(max, Math.max(min, v)) : fallback;

// The payload (JSON text or an object) over the default look, its `layout` over the default
// layout; unknown keys and bad values are dropped.
export function mergeLook(payload: unknown): DashboardLook {
  let raw = payload;
  if (typeof raw === "string") {
    try {
      raw = JSON.parse(raw);
    } catch {
      return DEFAULT_LOOK;
    }
  }
  if (!isRow(raw)) return DEFAULT_LOOK;
  const d = DEFAULT_LOOK;
  const l = isRow(raw.layout) ? raw.layout : {};
  return {
    themeMode: raw.themeMode === "light" || raw.themeMode === "dark" ? raw.themeMode : d.themeMode,
    palette: typeof raw.palette === "string" && raw.palette ? raw.palette : d.palette,
    adaptiveMode: raw.adaptiveMode === "auto-time" || raw.adaptiveMode === "auto-app-mode" || raw.adaptiveMode === "off" ? raw.adaptiveMode : d.adaptiveMode,
    layout: {
      columns: boundedNumber(l.columns, d.layout.columns, 1, 12),
      gap: boundedNumber(l.gap, d.layout.gap),
      cardRadius: boundedNumber(l.cardRadius, d.layout.cardRadius),
      shadowIntensity: boundedNumber(l.shadowIntensity, d.layout.shadowIntensity, 0, 4),
      headerDensity: l.headerDensity === "compact" || l.headerDensity === "comfortable" ? l.headerDensity : d.layout.headerDensity,
    },
  };
}

export const QUICK_LOOKS: { name: string; look: DashboardLook }[] = [
  { name: "Neon Zolan", look: mergeLook({ themeMode: "dark", palette: "vibrant", layout: { shadowIntensity: 2, cardRadius: 10, headerDensity: "compact" } }) },
  { name: "High Contrast", look: mergeLook({ themeMode: "dark", palette: "default", layout: { shadowIntensity: 2, cardRadius: 12, headerDensity: "compact" } }) },
];

// "Save profile" names the stored look after the local time.
export function profileName(now: Date): string {
  return `Profile ${now.toLocaleString()}`;
}

export function parseStyleProfiles(value: unknown): StyleProfile[] {
  if (!Array.isArray(value)) return [];
  return value
    .filter(isRow)
    .filter((r) => typeof r.id === "number")
    .map((r) => ({ id: r.id as number, name: typeof r.name === "string" ? r.name : `Profile ${r.id}`, payload: typeof r.payload === "string" ? r.payload : "{}", isActive: r.is_active === 1 || r.is_active === true }));
}

type Listener = (look: DashboardLook) => void;

// The applied look, read by the dashboards when they render.
export class DashboardLookStore {
  private look: DashboardLook = DEFAULT_LOOK;
  private listeners = new Set<Listener>();
  get value(): DashboardLook {
    return this.look;
  }
  set(look: DashboardLook) {
    this.look = look;
    this.listeners.forEach((l) => l(look));
  }
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const dashboardLook = new DashboardLookStore();
