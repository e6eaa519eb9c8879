// What the frame hands to Ask: the tab to open, the SQL text of the SQL tab, a question waiting to
// be submitted once the Ask phase is shown, the conversation (shared with the floating AI
// overlay), the catalog dataset that grounds the model's prompts and its lineage hint, and what is
// mounted. The Ask screen reads and drives it.
import type { CatalogTarget } from "./askDirectives";

export type AskTab = "ask" | "sql" | "byoc";

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  at: number;
}

// The mounted source (its path or profile key) and its tables, as the analytical session tells,
// with the session's epoch that the turn's query jobs send.
export interface Mounted {
  source: string | null;
  tables: readonly string[];
  signature: string | null;
  epoch?: number | null;
}

const NOTHING_MOUNTED: Mounted = { source: null, tables: [], signature: null };

export interface AskState {
  tab: AskTab;
  sql: string;
  pendingPrompt: string | null;
  conversation: ChatMessage[];
  groundingTarget: CatalogTarget | null;
  lineageHint: string | null;
  mounted: Mounted;
}

export const EMPTY_ASK: AskState = { tab: "ask", sql: "", pendingPrompt: null, conversation: [], groundingTarget: null, lineageHint: null, mounted: NOTHING_MOUNTED };

// "zolan:open-query": the SQL tab with that text.
export function openQuery(state: AskState, sql: string): AskState {
  return { ...state, tab: "sql", sql };
}

// "zolan:ambient-ask": the ask tab with the prompt waiting; a blank prompt only opens the tab.
export function ambientAsk(state: AskState, prompt: string): AskState {
  const text = prompt.trim();
  return { ...state, tab: "ask", pendingPrompt: text ? text : state.pendingPrompt };
}

// A reply of the floating overlay joins the conversation; `replacing` swaps the last reply that
// has that text (the "Planning analysis..." line) instead when there is one.
export function addReply(state: AskState, text: string, at: number, replacing?: string): AskState {
  const conversation = [...state.conversation];
  const i = replacing === undefined ? -1 : conversation.map((m) => (m.role === "assistant" ? m.content : null)).lastIndexOf(replacing);
  if (i >= 0) conversation[i] = { ...conversation[i], content: text };
  else conversation.push({ role: "assistant", content: text, at });
  return { ...state, conversation };
}

// A question joins the conversation; blank text changes nothing.
export function submitQuestion(state: AskState, prompt: string, at: number): AskState {
  const text = prompt.trim();
  if (!text) return state;
  return { ...state, conversation: [...state.conversation, { role: "user", content: text, at }] };
}

// The waiting question is submitted once, when the Ask phase is shown.
export function submitPending(state: AskState, at: number): AskState {
  if (state.pendingPrompt === null) return state;
  return { ...submitQuestion(state, state.pendingPrompt, at), pendingPrompt: null };
}

export function setTab(state: AskState, tab: AskTab): AskState {
  return { ...state, tab };
}

// Another dataset drops the previous dataset's hint; new details of the same one keep it.
export function setGrounding(state: AskState, target: CatalogTarget | null): AskState {
  const now = state.groundingTarget;
  if (now?.id === target?.id && now?.name === target?.name && now?.layer === target?.layer && now?.sinkUri === target?.sinkUri) return state;
  return { ...state, groundingTarget: target, lineageHint: now?.id === target?.id ? state.lineageHint : null };
}

// A hint that arrives after the selection moved on belongs to the old dataset and is dropped.
export function setLineageHint(state: AskState, datasetId: string | null, hint: string | null): AskState {
  if ((state.groundingTarget?.id ?? null) !== datasetId || state.lineageHint === hint) return state;
  return { ...state, lineageHint: hint };
}

export function setMounted(state: AskState, mounted: Mounted): AskState {
  const now = state.mounted;
  if (now.source === mounted.source && now.signature === mounted.signature && (now.epoch ?? null) === (mounted.epoch ?? null) && now.tables.join("\n") === mounted.tables.join("\n")) return state;
  return { ...state, mounted };
}

type Listener = (state: AskState) => void;

export class AskStore {
  private state: AskState = EMPTY_ASK;
  private listeners = new Set<Listener>();

  get value(): AskState {
    return this.state;
  }
  apply(change: (state: AskState) => AskState): void {
    const next = change(this.state);
    if (next === this.state) return;
    this.state = next;
    this.listeners.forEach((l) => l(next));
  }
  subscribe(listener: Listener): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
}

export const askStore = new AskStore();
