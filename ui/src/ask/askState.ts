// What the frame hands to Ask: the tab to open, the SQL text of the SQL tab, a question waiting to
// be submitted once the Ask phase is shown, the conversation (shared with the floating AI
// overlay), the catalog dataset that grounds the model's prompts and its lineage hint. The Ask
// screen reads and drives it.

export type AskTab = "ask" | "sql" | "byoc";

export interface ChatMessage {
  role: "user" | "assistant";
  content: string;
  at: number;
}

export interface AskState {
  tab: AskTab;
  sql: string;
  pendingPrompt: string | null;
  conversation: ChatMessage[];
  groundingDatasetId: string | null;
  lineageHint: string | null;
}

export const EMPTY_ASK: AskState = { tab: "ask", sql: "", pendingPrompt: null, conversation: [], groundingDatasetId: null, lineageHint: null };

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

// Another dataset drops the previous dataset's hint.
export function setGrounding(state: AskState, datasetId: string | null): AskState {
  return state.groundingDatasetId === datasetId ? state : { ...state, groundingDatasetId: datasetId, lineageHint: null };
}

// A hint that arrives after the selection moved on belongs to the old dataset and is dropped.
export function setLineageHint(state: AskState, datasetId: string | null, hint: string | null): AskState {
  if (state.groundingDatasetId !== datasetId || state.lineageHint === hint) return state;
  return { ...state, lineageHint: hint };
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
