// The language-model settings: provider, model, the provider's third field, budget controls;
// Save and Test. A stored API key arrives as "********" and goes back unchanged unless edited.
import { useEffect, useState } from "react";
import { errorText, invoke, safeInvoke } from "../bridge";
import { useLoader } from "../common/useLoader";
import { API_KEY_MASK, budgetNumber, DEFAULT_LLM_CONFIG, pickModel, PROVIDERS, thirdFieldLabel, type LlmConfig } from "./llmSettings";
import { asUsage, budgetLine, usd, USAGE_PERIODS, type BudgetStatus, type UsageStats } from "./usage";

const BUDGET_FIELDS: [keyof LlmConfig, string][] = [
  ["daily_budget_usd", "Daily Budget (USD)"],
  ["budget_alert_threshold", "Alert Threshold (0–1)"],
  ["per_query_max_tokens", "Per-query Max Tokens"],
  ["per_session_max_calls", "Per-session Max Calls"],
];

function UsagePanel() {
  const [period, setPeriod] = useState("week");
  const [usage, setUsage] = useState<UsageStats | null>(null);
  useEffect(() => {
    let live = true;
    void safeInvoke("get_token_usage_stats", { period }).then((u) => live && setUsage(asUsage(u)));
    return () => void (live = false);
  }, [period]);
  return (
    <fieldset className="usage">
      <legend>Usage &amp; Cost</legend>
      <label>
        Period
        <select value={period} onChange={(e) => setPeriod(e.target.value)}>
          {USAGE_PERIODS.map(([id, label]) => <option key={id} value={id}>{label}</option>)}
        </select>
      </label>
      {usage ? (
        <div className="small">
          <p>{usage.total_calls} calls ({usage.failed_calls} failed) · {usage.prompt_tokens + usage.completion_tokens} tokens · {usd(usage.estimated_cost_usd)} estimated</p>
          {usage.by_model.length > 0 && (
            <table>
              <thead><tr><th scope="col">Model</th><th scope="col">Calls</th><th scope="col">Tokens</th><th scope="col">Cost</th></tr></thead>
              <tbody>
                {usage.by_model.map((m) => (
                  <tr key={`${m.provider}/${m.model}`}><td>{m.provider} · {m.model}</td><td>{m.calls}</td><td>{m.prompt_tokens + m.completion_tokens}</td><td>{usd(m.estimated_cost_usd)}</td></tr>
                ))}
              </tbody>
            </table>
          )}
        </div>
      ) : (
        <p className="muted small">No usage recorded.</p>
      )}
    </fieldset>
  );
}

export function LlmSettingsPanel({ place = "studio", onSaved }: { place?: "studio" | "dialog"; onSaved?: () => void }) {
  const [config, setConfig] = useState<LlmConfig>(DEFAULT_LLM_CONFIG);
  const [models, setModels] = useState<string[]>([]);
  const [message, setMessage] = useState("");
  // Until the stored settings arrive the form stays disabled: an early choice would be overwritten
  // by the late read, and an early Save would store the defaults over the user's settings.
  const [loaded, setLoaded] = useState(false);

  const budgetRead = useLoader(() => safeInvoke<BudgetStatus>("get_llm_budget_status").then((b) => b ?? null));
  const budget = budgetRead.data ?? null;
  const readBudget = () => void budgetRead.reload();
  useEffect(() => {
    void safeInvoke<LlmConfig>("get_llm_config").then((c) => {
      if (c) setConfig({ ...DEFAULT_LLM_CONFIG, ...c });
      setLoaded(true);
    });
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
  // Once the back end holds a sent key, later saves send the mask and leave the keychain alone.
  const maskHeldKey = (sent: string) => {
    if (sent && sent !== API_KEY_MASK) setConfig((c) => (c.api_key === sent ? { ...c, api_key: API_KEY_MASK } : c));
  };
  const save = async () => {
    const sent = config.api_key;
    try {
      await invoke("update_llm_config", { newConfig: config });
    } catch (e) {
      // A file or keychain refusal comes after the settings are stored for this run, key included;
      // any other failure stored nothing, so the typed key stays for the next save to send.
      if (errorText(e).includes("kept for this run only")) maskHeldKey(sent);
      throw e;
    }
    maskHeldKey(sent);
    readBudget();
  };
  const run = (action: () => Promise<string>) => action().then(setMessage, (e) => setMessage(errorText(e)));

  const third = thirdFieldLabel(config.provider, place);
  const usesKey = third === "API Key";
  return (
    <section className="settings-panel form-area" aria-label="Language model" aria-busy={!loaded}>
      <fieldset className="contents" disabled={!loaded}>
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
        <label className="check">
          <input type="checkbox" checked={config.enforce_budget_hard_limit} onChange={(e) => set("enforce_budget_hard_limit", e.target.checked)} />
          Hard budget cap
        </label>
        {budgetLine(budget) && <p className="small budget-line">{budgetLine(budget)}</p>}
        {budget?.hard_limit_reached && <p className="error-text small" role="alert">Hard limit reached.</p>}
      </fieldset>
      <UsagePanel />
      <div className="settings-actions">
        <button type="button" className="primary" onClick={() => run(async () => {
          await save();
          onSaved?.();
          return "Configuration saved.";
        })}>Save</button>
        <button type="button" onClick={() => run(async () => (await save(), String(await invoke("test_llm_connection"))))}>Test</button>
        {config.provider === "local_embedded" && (
          <button type="button" onClick={() => run(async () => String(await invoke("download_local_model", { model: config.model })))}>Download Quantized Model</button>
        )}
      </div>
      </fieldset>
      {config.provider === "local_embedded" && <p className="muted small">Model will be downloaded to your local app sandbox.</p>}
      <p className="muted small">The advanced forecasting lane is enabled by starting the application with VARNOTH_ADVANCED_ML set to 1.</p>
      {message && <p role="status">{message}</p>}
    </section>
  );
}
