import { errorText, invoke, safeInvoke } from "../bridge";
import { firstFreeId, holderIn } from "../common/freeId";
import { useLoader } from "../common/useLoader";
import { notifications } from "../notify/notificationQueue";
import { preferences } from "../prefs/appPreferences";
import { useAppearance } from "./AppearanceContext";
import { DENSITY_LABELS, type Density } from "./appearanceState";
import { CHART_PALETTES } from "./palettes";
import { dashboardLook, DEFAULT_LOOK, mergeLook, parseStyleProfiles, profileName, QUICK_LOOKS, type DashboardLook, type StyleProfile } from "./styleProfiles";
import { ACCENTS, THEME_PRESETS } from "./themes";

const NO_PROFILES: StyleProfile[] = [];

// The title bar's appearance menu: colour mode, theme preset, accent, chart palette, density, and
// the dashboards' look with the stored style profiles.
export function AppearanceMenu({ onClose }: { onClose: () => void }) {
  const { appearance, update, reset, density, setDensity } = useAppearance();

  const stored = useLoader(() => safeInvoke("list_style_profiles").then(parseStyleProfiles));
  const profiles = stored.data ?? NO_PROFILES;
  const loadProfiles = stored.reload;

  const applyLook = (look: DashboardLook) => dashboardLook.set(look);
  const saveProfile = async () => {
    try {
      // Profiles are stored by name: one saved in the same second takes the next free name.
      const held = parseStyleProfiles(await invoke("list_style_profiles"));
      const name = await firstFreeId(profileName(new Date()), holderIn(held, (p) => p.name, (p) => p.name));
      await invoke("save_style_profile", { name, payload: JSON.stringify(dashboardLook.value) });
      await loadProfiles();
    } catch (e) {
      notifications.notify(`Failed to save profile: ${errorText(e)}`, "error");
    }
  };
  const applyProfile = async (profile: StyleProfile) => {
    try {
      await invoke("set_active_style_profile", { id: profile.id });
      applyLook(mergeLook(profile.payload));
      preferences.update({ activeStyleProfileId: String(profile.id) });
      await loadProfiles();
    } catch (e) {
      notifications.notify(`Failed to apply profile: ${errorText(e)}`, "error");
    }
  };

  return (
    <div className="menu appearance-menu" role="dialog" aria-label="Appearance" onMouseDown={(e) => e.stopPropagation()}>
      <section>
        <h4>Mode</h4>
        <div className="segmented">
          {(["light", "dark"] as const).map((m) => (
            <button key={m} className={appearance.mode === m ? "on" : ""} onClick={() => update({ mode: m })}>{m === "light" ? "Light" : "Dark"}</button>
          ))}
        </div>
      </section>
      <section>
        <h4>Theme</h4>
        <div className="preset-list">
          {THEME_PRESETS.map((p) => (
            <button key={p.key} className={`preset ${appearance.themePresetKey === p.key ? "on" : ""}`} title={p.description} onClick={() => update({ themePresetKey: p.key })}>
              <strong>{p.label}</strong>
              <span className="muted small">{p.description}</span>
            </button>
          ))}
        </div>
      </section>
      <section>
        <h4>Accent</h4>
        <div className="swatches">
          <button className={`swatch none ${appearance.accentOverride === null ? "on" : ""}`} title="Theme accent" aria-label="Theme accent" onClick={() => update({ accentOverride: null })} />
          {ACCENTS.map((a) => (
            <button key={a.color} className={`swatch ${appearance.accentOverride === a.color ? "on" : ""}`} style={{ background: a.color }} title={a.name} aria-label={a.name} onClick={() => update({ accentOverride: a.color })} />
          ))}
        </div>
      </section>
      <section>
        <h4>Chart palette</h4>
        <select aria-label="Chart palette" value={appearance.chartPaletteDefault ?? ""} onChange={(e) => update({ chartPaletteDefault: e.target.value || null })}>
          <option value="">Automatic</option>
          {Object.keys(CHART_PALETTES).map((id) => <option key={id} value={id}>{id}</option>)}
        </select>
      </section>
      <section>
        <h4>Density</h4>
        <div className="segmented">
          {(Object.keys(DENSITY_LABELS) as Density[]).map((d) => (
            <button key={d} className={density === d ? "on" : ""} title={DENSITY_LABELS[d]} onClick={() => setDensity(d)}>{d === "compact" ? "Compact" : "Comfortable"}</button>
          ))}
        </div>
      </section>
      <section>
        <h4>Dashboard look</h4>
        <div className="chips">
          {QUICK_LOOKS.map((q) => <button key={q.name} className="chip button" onClick={() => applyLook(q.look)}>{q.name}</button>)}
          <button className="chip button" onClick={() => applyLook(DEFAULT_LOOK)}>Reset dashboard</button>
          <button className="chip button" onClick={() => void saveProfile()}>Save profile</button>
        </div>
        {profiles.map((p) => (
          <button key={p.id} className={`menu-item ${p.isActive ? "on" : ""}`} onClick={() => void applyProfile(p)}>{p.name}</button>
        ))}
      </section>
      <div className="dialog-actions">
        <button className="ghost small" onClick={reset}>Reset appearance</button>
        <button className="ghost small" onClick={onClose}>Close</button>
      </div>
    </div>
  );
}
