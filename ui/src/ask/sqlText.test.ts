import { describe, expect, it } from "vitest";
import { parseAnswer } from "./answerParse";
import { classifyError } from "./askErrors";
import { adjustDialect, fallbackQuery } from "./sqlText";

describe("dialect rewrite", () => {
  it.each([
    ["CAST(x AS STRING)", "duckdb", "CAST(x AS VARCHAR)"],
    ["cast(a as int64), cast(b as Float64), cast(c AS bool)", "postgres", "cast(a as BIGINT), cast(b as DOUBLE), cast(c AS BOOLEAN)"],
    ["CAST(x AS STRING)", "bigquery", "CAST(x AS STRING)"],
    ["SELECT 'STRING int64' AS s, CAST(y AS STRING)", "duckdb", "SELECT 'STRING int64' AS s, CAST(y AS VARCHAR)"],
    ["SELECT 'it''s STRING', \"STRING\" FROM t", "duckdb", "SELECT 'it''s STRING', \"STRING\" FROM t"],
    ["SELECT a -- cast to STRING\n, CAST(b AS STRING) /* BOOL here */", "duckdb", "SELECT a -- cast to STRING\n, CAST(b AS VARCHAR) /* BOOL here */"],
    ["SELECT my_string, STRINGS FROM t", "duckdb", "SELECT my_string, STRINGS FROM t"],
  ])("%s on %s", (sql, engine, expected) => {
    expect(adjustDialect(sql, engine)).toBe(expected);
  });
});

describe("fallback query", () => {
  it("quotes the table name, doubling quotes inside it", () => {
    expect(fallbackQuery("employees", "auto")).toBe('SELECT * FROM "employees" LIMIT 200');
    expect(fallbackQuery('we"ird', "basic_sql")).toBe('SELECT * FROM "we""ird" LIMIT 200');
    expect(fallbackQuery('a"b', "ml_analytics")).toBe('WITH base AS (SELECT * FROM "a""b" LIMIT 500) SELECT * FROM base LIMIT 200');
  });
});

describe("answer parsing", () => {
  it("matches tags to blocks by position and keeps the prose", () => {
    const text = "Here you go.\n[TITLE: Sales]\n```sql\nSELECT 1\n```\n[CHART_TYPE: pie]\n[TITLE: Count]\n```\nSELECT 2\n```";
    expect(parseAnswer(text)).toEqual({
      blocks: [
        { sql: "SELECT 1", chartType: "pie", title: "Sales" },
        { sql: "SELECT 2", chartType: null, title: "Count" },
      ],
      prose: "Here you go.",
    });
  });
  it("gives default titles and no blocks for prose", () => {
    expect(parseAnswer("```sql\nSELECT 1\n```").blocks[0].title).toBe("Chart 1");
    expect(parseAnswer("No SQL needed.")).toEqual({ blocks: [], prose: "No SQL needed." });
  });
});

describe("error classes", () => {
  it.each([
    ["Query was cancelled", "query_cancelled", "retry"],
    ["HTTP 401 from provider", "auth_expired", "reconnect"],
    ["rate-limit reached", "quota_exceeded", "retry"],
    ["invalid_sql: only SELECT", "validation_failed", "retry"],
    ["Mount a data volume in Connect first so the planner can read your schema.", "engine_not_configured", "open_connect"],
    ["boom", "unknown", "retry"],
  ])("%s", (message, code, recover) => {
    expect(classifyError(message)).toEqual({ code, recover });
  });
});
