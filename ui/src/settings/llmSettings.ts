// The language-model settings as the page edits them. The back end answers a stored API key
// as "********" and keeps the key when that mask comes back; an emptied field clears it.

export interface LlmConfig {
  provider: string;
  base_url: string;
  model: string;
  api_key: string;
  daily_budget_usd: number;
  budget_alert_threshold: number;
  per_query_max_tokens: number;
  per_session_max_calls: number;
  enforce_budget_hard_limit: boolean;
  enable_prompt_cache: boolean;
  prompt_cache_ttl_seconds: number;
  enable_context_reuse: boolean;
  context_reuse_ttl_seconds: number;
  context_reuse_max_messages: number;
}

export const API_KEY_MASK = "********";

export const DEFAULT_LLM_CONFIG: LlmConfig = {
  provider: "ollama",
  base_url: "http://localhost:11434",
  model: "llama3",
  api_key: "",
  daily_budget_usd: 10,
  budget_alert_threshold: 0.8,
  per_query_max_tokens: 16000,
  per_session_max_calls: 100,
  enforce_budget_hard_limit: false,
  enable_prompt_cache: true,
  prompt_cache_ttl_seconds: 300,
  enable_context_reuse: true,
  context_reuse_ttl_seconds: 1800,
  context_reuse_max_messages: 12,
};

export const PROVIDERS: [string, string][] = [
  ["ollama", "Ollama (Local Service)"],
  ["local_embedded", "Embedded Inference (GGUF)"],
  ["openai", "OpenAI (ChatGPT)"],
  ["anthropic", "Anthropic (Claude)"],
  ["gemini", "Google Gemini"],
];

export function thirdFieldLabel(provider: string, place: "studio" | "dialog"): string {
  if (provider === "ollama") return "Base URL";
  if (provider === "local_embedded") return place === "studio" ? "Model Path / URL" : "Model Directory / URL";
  return "API Key";
}

export function modelUsable(c: Pick<LlmConfig, "provider" | "model" | "api_key" | "base_url">): boolean {
  if (!c.provider) return false;
  if (c.provider === "local_embedded") return !!(c.model || c.base_url);
  if (c.provider === "ollama") return !!c.model;
  return !!c.model && !!c.api_key;
}

// Empty number fields become 0, the alert threshold 0.8.
export function budgetNumber(text: string, field: keyof LlmConfig): number {
  if (text.trim() === "") return field === "budget_alert_threshold" ? 0.8 : 0;
  const n = Number(text);
  return Number.isFinite(n) ? n : 0;
}

// A newly listed model set replaces a model it does not hold.
export function pickModel(current: string, available: string[]): string {
  return available.length > 0 && !available.includes(current) ? available[0] : current;
}
