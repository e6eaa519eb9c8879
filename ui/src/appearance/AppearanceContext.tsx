import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { defaultAppearance, loadAppearance, loadDensity, saveAppearance, saveDensity, systemMode, type Appearance, type Density } from "./appearanceState";
import { resolveTokens, type ThemeTokens } from "./themes";

interface AppearanceValue {
  appearance: Appearance;
  tokens: ThemeTokens;
  density: Density;
  update: (change: Partial<Appearance>) => void;
  adopt: (change: Partial<Appearance>) => void;
  reset: () => void;
  setDensity: (density: Density) => void;
}

import { primaryText, readableOn } from "./contrast";

const AppearanceContext = createContext<AppearanceValue | null>(null);

// The theme reaches the page as CSS variables on the root element.
function applyTokens(tokens: ThemeTokens, mode: Appearance["mode"], density: Density) {
  const root = document.documentElement;
  for (const [name, value] of Object.entries(tokens)) root.style.setProperty(`--${name}`, value);
  root.style.setProperty("--text", mode === "dark" ? "#e2e8f0" : "#0f172a");
  // Readable forms of the primary colour, for text on tints and on solid primary fills.
  root.style.setProperty("--primaryText", primaryText(tokens.primary, tokens.backgroundPaper, mode === "dark"));
  root.style.setProperty("--primaryContrast", readableOn(tokens.primary));
  root.dataset.mode = mode;
  root.dataset.density = density;
  root.style.colorScheme = mode;
}

export function AppearanceProvider({ children }: { children: ReactNode }) {
  const [appearance, setAppearance] = useState<Appearance>(loadAppearance);
  const [density, setDensityState] = useState<Density>(loadDensity);
  const tokens = useMemo(() => resolveTokens(appearance.themePresetKey, appearance.mode, appearance.accentOverride), [appearance]);

  useEffect(() => applyTokens(tokens, appearance.mode, density), [tokens, appearance.mode, density]);

  // Every change is stored at once.
  const update = useCallback((change: Partial<Appearance>) => {
    setAppearance((current) => {
      const next = { ...current, ...change };
      saveAppearance(next);
      return next;
    });
  }, []);
  // A start value taken from the preferences is shown but not stored, so the window keeps
  // following the preferences until the user changes its look.
  const adopt = useCallback((change: Partial<Appearance>) => {
    if (Object.keys(change).length) setAppearance((current) => ({ ...current, ...change }));
  }, []);
  const reset = useCallback(() => {
    const next = defaultAppearance(systemMode());
    saveAppearance(next);
    setAppearance(next);
  }, []);
  const setDensity = useCallback((d: Density) => {
    saveDensity(d);
    setDensityState(d);
  }, []);

  const value = useMemo(() => ({ appearance, tokens, density, update, adopt, reset, setDensity }), [appearance, tokens, density, update, adopt, reset, setDensity]);
  return <AppearanceContext.Provider value={value}>{children}</AppearanceContext.Provider>;
}

export function useAppearance(): AppearanceValue {
  const value = useContext(AppearanceContext);
  if (!value) throw new Error("useAppearance outside AppearanceProvider");
  return value;
}
