export { isInShell } from "./shell";
export { invoke, safeInvoke, errorText, isUnavailable, loadErrorText, recordCallsWith, summarizeAnswer, type CallRecord, type InvokeArgs, type InvokeOptions } from "./invoke";
export {
  listen,
  listenGenerateSqlChunks,
  listenPipelineRunCompleted,
  listenEngineInstalled,
  emitPageEvent,
  listenPageEvent,
  requestPageAction,
  GENERATE_SQL_CHUNK_EVENT,
  PIPELINE_RUN_COMPLETED_EVENT,
  ENGINE_INSTALLED_EVENT,
  type Unlisten,
  type GenerateSqlChunk,
  type OpenQueryDetail,
  type AmbientAskDetail,
  type PipelineDryRunDetail,
  type PageEventName,
} from "./events";
export { openDialog, type OpenDialogOptions, type DialogFilter } from "./dialog";
export { appWindow, type WindowSize } from "./window";
