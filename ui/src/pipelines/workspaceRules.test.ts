import { describe, expect, it } from "vitest";
import { estimateBytes, estimateDuration, estimateRows, lineageDatasetLabel, previewSql, readPublishTarget, stepLineageKey, verdict, writePublishTarget } from "./stepRules";
import { canRedo, canUndo, explainFailure, historyEstimate, nextPollDelay, pushHistory, redo, sampleRowsSql, savedState, startHistory, textToSave, undo, current, type History } from "./workspaceRules";

describe("saving", () => {
  const schedule = { cron: "*/5 * * * *", timezone: "Europe/Paris", upstream: " a, ,b " };

  // The back end stores its normalized form ('{"v":1}'), not the pretty text the page sent.
  const stored = [{ pipeline_id: "pl_a", spec_json: '{"v":1}' }];
  const last = { pipelineId: "pl_a", stored: '{"v":1}', text: '{\n  "v": 1\n}' };
  it.each([
    ["an id not in the list", "pl_b", '{"v":1}', last, "Not saved"],
    ["the stored text itself (a pipeline just opened)", "pl_a", '{"v":1}', null, "Saved"],
    ["the text just saved, stored in its normalized form", "pl_a", '{\n  "v": 1\n}', last, "Saved"],
    ["an edit after the save", "pl_a", '{\n  "v": 2\n}', last, "Unsaved changes"],
    ["the same text when the stored form changed since", "pl_a", '{\n  "v": 1\n}', { ...last, stored: '{"v":0}' }, "Unsaved changes"],
    ["the same text saved under another id", "pl_a", '{\n  "v": 1\n}', { ...last, pipelineId: "pl_b" }, "Unsaved changes"],
  ] as const)("counts %s as %s", (_, id, text, record, expected) => {
    expect(savedState(stored, id, text, record)).toBe(expected);
  });

  it("writes the schedule and stores a dataset read twice once", () => {
    const text = JSON.stringify({ nodes: [{ kind: "Source", dataset_id: " orders " }, { kind: "source", dataset_id: "orders" }, { kind: "sql", dataset_id: "x" }] });
    const saved = JSON.parse(textToSave(text, schedule));
    expect(saved.source_dataset_ids).toEqual(["orders"]);
    expect(saved.schedule).toEqual({ cron: "*/5 * * * *", timezone: "Europe/Paris", upstream_pipeline_ids: ["a", "b"] });
  });

  it("removes source_dataset_ids without sources and saves unreadable text as it is", () => {
    expect(JSON.parse(textToSave('{"source_dataset_ids":["x"],"nodes":[]}', schedule)).source_dataset_ids).toBeUndefined();
    expect(textToSave("{ not json", schedule)).toBe("{ not json");
  });
});

describe("editing history", () => {
  it("keeps the last 50 of 51 edits and drops the redo part after a new change", () => {
    let h: History = startHistory("t0");
    for (let i = 1; i <= 51; i++) h = pushHistory(h, `t${i}`);
    expect(h.entries).toHaveLength(50);
    expect(h.entries[0]).toBe("t2");
    h = undo(undo(h));
    expect(current(h)).toBe("t49");
    h = pushHistory(h, "new");
    expect(current(redo(h))).toBe("new");
    expect(h.entries.slice(-2)).toEqual(["t49", "new"]);
  });

  it("can undo only past the first entry and redo only before the last", () => {
    const fresh = startHistory("t0");
    const edited = pushHistory(fresh, "t1");
    expect([fresh, edited, undo(edited)].map((h) => [canUndo(h), canRedo(h)])).toEqual([[false, false], [true, false], [false, true]]);
  });
});

describe("run polling back-off", () => {
  it("waits 3, 4.5, 6.75 … at most 30 s; a failed poll doubles the wait", () => {
    const mid = () => 0.5; // a jitter factor of exactly 1
    const seen = [3000];
    while (seen.length < 9) seen.push(nextPollDelay(seen[seen.length - 1], false, mid));
    expect(seen.slice(0, 4)).toEqual([3000, 4500, 6750, 10125]);
    expect(Math.max(...seen)).toBe(30000);
    expect(nextPollDelay(4500, true, () => 0)).toBe(9000);
    expect(nextPollDelay(20000, true)).toBe(30000);
    expect(nextPollDelay(3000, false, () => 0)).toBe(3825);
    expect(nextPollDelay(2000, false, () => 0)).toBe(3000);
  });
});

describe("run history", () => {
  it("estimates from the last five successful runs", () => {
    const run = (status: string, rows: number) => ({ run_id: status, status, summary_json: JSON.stringify({ rows, bytes: 2048, duration_ms: 1500 }) });
    expect(historyEstimate([run("failed", 9), run("succeeded", 100), run("stub_completed", 300)])).toEqual({ text: "~200 rows · 2.0 KB · 1.5 s", tooltip: "From 2 recent runs · confidence low — few samples" });
    expect(historyEstimate([run("failed", 1)])).toBeNull();
  });

  it("explains a failure by its most severe, latest log line with context", () => {
    const logs = ["info a", "error first", "warn b", "ERROR second\nmore", "info c", "info d"].map((l, i) => ({ seq: i, level: l.split(" ")[0], message: l.split(" ").slice(1).join(" ") }));
    const e = explainFailure({ run_id: "r", status: "failed", created_at: "2026-01-01T00:00:00Z", last_polled_at: "2026-01-01T00:00:02.5Z" }, logs);
    expect(e.summary).toBe("ERROR: second");
    expect(e.context.map((l) => l.seq)).toEqual([1, 2, 3, 4]);
    expect(e.ranFor).toBe("Ran 2.5 s before failing");
    expect(explainFailure({ run_id: "r", status: "failed" }, []).summary).toBe("Run failed.");
  });
});

describe("queries the page builds", () => {
  it.each([
    ["SELECT * FROM t LIMIT 5;", "SELECT * FROM t LIMIT 5"],
    ["select * from t limit 5 ;  ", "select * from t limit 5"],
    ["SELECT * FROM (SELECT * FROM t LIMIT 5) x", "SELECT * FROM (SELECT * FROM t LIMIT 5) x) AS _preview LIMIT 100"],
    ["SELECT 'LIMIT 5' FROM t", "SELECT 'LIMIT 5' FROM t) AS _preview LIMIT 100"],
    ["SELECT * FROM t -- LIMIT 5", "SELECT * FROM t -- LIMIT 5) AS _preview LIMIT 100"],
    ["SELECT * FROM t LIMIT 5 OFFSET 2", "SELECT * FROM t LIMIT 5 OFFSET 2) AS _preview LIMIT 100"],
  ])("previews %s", (sql, ran) => {
    expect(previewSql(sql)).toBe(ran.endsWith("LIMIT 100") ? `SELECT * FROM (${ran}` : ran);
  });

  it("quotes the sample-rows table, a quote in its name included", () => {
    expect(sampleRowsSql('main.or"ders')).toBe('SELECT * FROM "main"."or""ders" LIMIT 3');
  });
});

describe("run estimate", () => {
  it.each([
    [undefined, "Within limits"],
    [249_999, "Well within limits"],
    [250_000, "Large — confirm before running"],
    [4_999_999, "Large — confirm before running"],
    [5_000_000, "Exceeds policy — adjust limits"],
  ])("verdict at %s rows", (rows, text) => {
    expect(verdict(rows).text).toBe(text);
  });

  it("formats rows, bytes and durations", () => {
    expect([estimateRows(1_250_000), estimateRows(1_500), estimateRows(12), estimateRows(null)]).toEqual(["1.3M rows", "1.5k rows", "12 rows", "—"]);
    expect([estimateBytes(2e9), estimateBytes(3.25e6), estimateBytes(999)]).toEqual(["2.0 GB", "3.3 MB", "999 B"]);
    expect([estimateDuration(999), estimateDuration(1234), estimateDuration(90_000)]).toEqual(["999 ms", "~1.2s", "~1.5m"]);
  });
});

describe("publish target and lineage", () => {
  it("enabling rewrites compact JSON, disabling removes only the key", () => {
    const text = JSON.stringify({ a: 1, nodes: [] }, null, 2);
    const on = writePublishTarget(text, { catalog_config_name: "glue", catalog: "", database: "db", table: "t", format: "delta", metadata_pointer: "  " });
    expect(on).toBe('{"a":1,"nodes":[],"publish_target":{"catalog_config_name":"glue","catalog":"","database":"db","table":"t","format":"delta"}}');
    expect(readPublishTarget(on.replace('"delta"', '"orc"'))?.format).toBe("iceberg");
    expect(writePublishTarget(on, null)).toBe('{"a":1,"nodes":[]}');
    expect(readPublishTarget("[]")).toBeNull();
  });

  it("keys a step's lineage and shows step datasets by their step", () => {
    expect([stepLineageKey("daily", "clean"), stepLineageKey("pipe_daily", "clean")]).toEqual(["pipe_daily::step::clean", "pipe_pipe_daily::step::clean"]);
    expect([lineageDatasetLabel("pipe_x::step::clean"), lineageDatasetLabel("pipeline:x:step:dq"), lineageDatasetLabel("orders")]).toEqual(["clean", "dq", "orders"]);
  });
});
