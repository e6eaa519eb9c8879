// Back-end events (pushed by the shell to every listener) and the frame's in-page events.
import { shellBridge } from "./shell";

export type Unlisten = () => void;

export const GENERATE_SQL_CHUNK_EVENT = "zolan://generate_sql_chunk";
export const PIPELINE_RUN_COMPLETED_EVENT = "pipeline:run_completed";
export const ENGINE_INSTALLED_EVENT = "zolan://engine_installed";

// Listens for a back-end event. Outside the shell nothing ever arrives.
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Unlisten {
  const bridge = shellBridge();
  if (!bridge) return () => {};
  return bridge.on(event, handler as (payload: unknown) => void);
}

export interface GenerateSqlChunk {
  requestId: string;
  chunk: string;
  done: boolean;
}

// Calls `onChunk` with the text of each chunk of the stream that `requestId` names; chunks of
// other streams and the closing `done` event add nothing.
export function listenGenerateSqlChunks(requestId: string, onChunk: (chunk: string) => void): Unlisten {
  return listen<GenerateSqlChunk>(GENERATE_SQL_CHUNK_EVENT, (payload) => {
    if (!payload || payload.requestId !== requestId || payload.done) return;
    onChunk(payload.chunk);
  });
}

export function listenPipelineRunCompleted(handler: () => void): Unlisten {
  return listen(PIPELINE_RUN_COMPLETED_EVENT, () => handler());
}

// Every engine the back end installs, whoever asked for it, with the analytical session's epoch.
export function listenEngineInstalled(handler: (epoch: unknown) => void): Unlisten {
  return listen<{ epoch?: unknown } | null>(ENGINE_INSTALLED_EVENT, (payload) => handler(payload?.epoch));
}

// In-page events: browser events on the window carrying a detail object.
export interface OpenQueryDetail {
  sql: string;
  title?: string;
}
export interface AmbientAskDetail {
  prompt: string;
  stage?: string;
}
export interface PipelineDryRunDetail {
  source: "header";
}

interface PageEvents {
  "zolan:open-query": OpenQueryDetail;
  "zolan:ambient-ask": AmbientAskDetail;
  "zolan:pipeline-dry-run": PipelineDryRunDetail;
}
export type PageEventName = keyof PageEvents;

export function emitPageEvent<K extends PageEventName>(name: K, detail: PageEvents[K]): void {
  window.dispatchEvent(new CustomEvent(name, { detail }));
}

const listening = new Map<PageEventName, number>();
const waiting = new Map<PageEventName, unknown>();

// A request for a screen that may not be listening yet (screens load on demand): with nobody
// listening it waits, the latest one only, and goes to the first listener that subscribes.
export function requestPageAction<K extends PageEventName>(name: K, detail: PageEvents[K]): void {
  if (listening.get(name)) emitPageEvent(name, detail);
  else waiting.set(name, detail);
}

export function listenPageEvent<K extends PageEventName>(name: K, handler: (detail: PageEvents[K]) => void): Unlisten {
  const listener = (event: Event) => handler((event as CustomEvent<PageEvents[K]>).detail);
  window.addEventListener(name, listener);
  listening.set(name, (listening.get(name) ?? 0) + 1);
  if (waiting.has(name)) {
    const detail = waiting.get(name) as PageEvents[K];
    waiting.delete(name);
    handler(detail);
  }
  return () => {
    window.removeEventListener(name, listener);
    listening.set(name, (listening.get(name) ?? 1) - 1);
  };
}
