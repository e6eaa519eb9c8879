// The floating overlay runs the Ask procedure without the Ask screen's run state: its messages go
// to the shared conversation, and a finished query is told in one line.
import type { AskSink } from "./askProcedure";
import { addReply, askStore, submitQuestion } from "./askState";
import { notifications } from "../notify/notificationQueue";

const PLANNING = "Planning analysis...";

export function overlaySink(open: AskSink["open"], now: () => number = Date.now): AskSink {
  return {
    say: (role, text) => askStore.apply((s) => (role === "user" ? submitQuestion(s, text, now()) : addReply(s, text, now()))),
    replacePlanning: (text) => askStore.apply((s) => addReply(s, text, now(), PLANNING)),
    progress: () => {},
    preview: () => {},
    phase: () => {},
    answer: (answer) => {
      const rows = answer.result.row_count ?? answer.result.rows.length;
      askStore.apply((s) => addReply(s, `Executed SQL: ${answer.sql} · ${rows} row(s). Open Ask for the chart and rows.`, now()));
    },
    warn: (text) => notifications.notify(text, "warning"),
    open,
  };
}
