// The language-model settings: provider, model, the provider's third field, budget controls;
// Save and Test. A stored API key arrives as "********" and goes back unchanged unless edited.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { budgetNumber, DEFAULT_LLM_CONFIG, pickModel, PROVIDERS, thirdFieldLabel, type LlmConfig } from "./llmSettings";

const BUDGET_FIELDS: [keyof LlmConfig, string][] = [
  ["daily_budget_usd", "Daily Budget (USD)"],
  ["budget_alert_threshold", "Alert Threshold (0–1)"],
  ["per_query_max_tokens", "Per-query Max Tokens"],
  ["per_session_max_calls", "Per-session Max Calls"],
];

export function LlmSettingsPanel({ place = "studio" }: { place?: "studio" | "dialog" }) {
  const [config, setConfig] = useState<LlmConfig>(DEFAULT_LLM_CONFIG);
  const [models, setModels] = useState<string[]>([]);
  const [message, setMessage] = useState("");

  useEffect(() => {
    void safeInvoke<LlmConfig>("get_llm_config").then((c) => c && setConfig({ ...DEFAULT_LLM_CONFIG, ...c }));
  }, []);

  useEffect(() => {
    let live = true;
    void safeInvoke<string[]>("fetch_available_models", { config }).then((list) => {
      if (!live || !Array.isArray(list)) return;
      setModels(list);
      setConfig((c) => ({ ...c, model: pickModel(c.model, list) }));
    });
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [config.provider, config.base_url, config.api_key]);

  const set = <K extends keyof LlmConfig>(key: K, value: LlmConfig[K]) => setConfig((c) => ({ ...c, [key]: value }));
  const save = async () => {
    await invoke("update_llm_config", { newConfig: config });
    void safeInvoke("get_budget_status");
  };
  const run = (action: () => Promise<string>) => action().then(setMessage, (e) => setMessage(errorText(e)));

  const third = thirdFieldLabel(config.provider, place);
  const usesKey = third === "API Key";
  return (
    <section className="settings-panel" aria-label="Language model">
      <label>
        Provider
        <select value={config.provider} onChange={(e) => set("provider", e.target.value)}>
          {PROVIDERS.map(([id, label]) => (
            <option key={id} value={id}>{id === "local_embedded" && place === "dialog" ? "Embedded Inference (GGUF App Sandboxed)" : label}</option>
          ))}
        </select>
      </label>
      <label>
        Model
        {models.length ? (
          <select value={config.model} onChange={(e) => set("model", e.target.value)}>
            {models.map((m) => <option key={m} value={m}>{m}</option>)}
          </select>
        ) : (
          <input value={config.model} onChange={(e) => set("model", e.target.value)} />
        )}
      </label>
      <label>
        {third}
        {usesKey ? (
          <input type="password" autoComplete="off" value={config.api_key} onChange={(e) => set("api_key", e.target.value)} />
        ) : (
          <input value={config.base_url} onChange={(e) => set("base_url", e.target.value)} />
        )}
      </label>
      <fieldset>
        <legend>Budget Controls</legend>
        {BUDGET_FIELDS.map(([key, label]) => (
          <label key={key}>
            {label}
            <input type="number" value={String(config[key])} onChange={(e) => set(key, budgetNumber(e.target.value, key) as never)} />
          </label>
        ))}
        <label>
          <input type="checkbox" checked={config.enforce_budget_hard_limit} onChange={(e) => set("enforce_budget_hard_limit", e.target.checked)} />
          Hard budget cap
        </label>
      </fieldset>
      <div className="settings-actions">
        <button type="button" onClick={() => run(async () => (await save(), "Configuration saved."))}>Save</button>
        <button type="button" onClick={() => run(async () => (await save(), String(await invoke("test_llm_connection"))))}>Test</button>
        {config.provider === "local_embedded" && (
          <button type="button" onClick={() => run(async () => String(await invoke("download_local_model", { model: config.model })))}>Download Quantized Model</button>
        )}
      </div>
      {config.provider === "local_embedded" && <p className="muted small">Model will be downloaded to your local app sandbox.</p>}
      <p className="muted small">The advanced forecasting lane is enabled by starting the application with VARNOTH_ADVANCED_ML set to 1.</p>
      {message && <p role="status">{message}</p>}
    </section>
  );
}
