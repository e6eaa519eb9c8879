import { useState } from "react";
import { askRunStore } from "../ask/askRun";
import { askStore, openQuery } from "../ask/askState";
import { notifications } from "../notify/notificationQueue";
import { asKeyList, FAVORITE_LIMIT, pushRecent, RECENT_LIMIT, toggleFavorite } from "../palette/paletteModel";
import { readJson, STORAGE_KEYS, writeJson } from "../prefs/storage";
import { openRecentItem, quickSearch, selectedDataset } from "./quickSearch";

type Row = Record<string, unknown>;
const storedKeys = (key: string, limit: number) => asKeyList(readJson<unknown>(key, []), limit);

// The frame's catalog items: recents and favourites (kept in local storage), the selected dataset
// that grounds Ask, opening an item and the quick search.
export function useCatalogItems(go: (target: string) => void, datasets: Row[], tables: string[]) {
  const [recent, setRecent] = useState(() => storedKeys(STORAGE_KEYS.catalogRecent, RECENT_LIMIT));
  const [favorites, setFavorites] = useState(() => storedKeys(STORAGE_KEYS.catalogFavorites, FAVORITE_LIMIT));
  const [picked, setPicked] = useState<string | null>(null);

  const rememberRecent = (key: string) => {
    const next = pushRecent(recent, key);
    setRecent(next);
    writeJson(STORAGE_KEYS.catalogRecent, next);
  };
  const openTable = (table: string, sql: string) => {
    rememberRecent(`table:${table}`);
    go("query");
    askStore.apply((s) => openQuery(s, sql));
  };
  const openDataset = (id: string) => {
    setPicked(id);
    rememberRecent(`dataset:${id}`);
    go("model");
  };
  const openItem = (key: string) => {
    const opened = openRecentItem(key, { datasets, tables });
    if (opened.kind === "missing") notifications.notify(opened.message, "warning");
    else if (opened.kind === "dataset") openDataset(opened.datasetId);
    else openTable(opened.table, opened.sql);
  };
  // Acts on the first match; answers the message to show when nothing matched.
  const search = (query: string): string | null => {
    const hit = quickSearch(query, { resultColumns: askRunStore.value.answer?.result.columns ?? [], datasets, tables });
    switch (hit.kind) {
      case "phase": go(hit.phase); return null;
      case "pipelines": go("pipelines"); return null;
      case "column": go("query"); return null;
      case "dataset": openDataset(hit.datasetId); return null;
      case "table": openTable(hit.table, hit.sql); return null;
      case "none": return hit.message;
    }
  };
  const favorite = (key: string) => {
    const next = toggleFavorite(favorites, key);
    setFavorites(next);
    writeJson(STORAGE_KEYS.catalogFavorites, next);
  };

  return { recent, favorites, selected: selectedDataset(picked, recent, datasets), openItem, openDataset, search, favorite };
}
