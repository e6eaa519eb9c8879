/*
 * Defines the constant fragments from which model prompts, and one fixed reply, are assembled.
 * Callers join heads and tails around text known only at run time, such as the schema JSON, so the
 * line feeds and spaces at a fragment's ends are part of the join. Some texts also fix the shape
 * of the answer that other code reads back, namely the fenced sql blocks and the reviewer's JSON
 * object. The views point at string literals, which live as long as the program, so copying one
 * needs no owner. The header's extern declarations give these const objects external linkage, so
 * its include has to stay.
 */
#include "nl2sql/prompt_texts.hpp"

namespace varnoth::prompt_texts {

// String literals are concatenated; each line carries its own line feed.
const std::string_view kFullChartRules =
    "- If the user asks for data analysis, metrics, or filtering, provide the executable query in ```sql ... ``` blocks. You MUST also pick a chart type from the registry below (use the exact id) and add a line: [CHART_TYPE: id]. Match SQL column shapes to the hint. Do not invent tables or columns outside the schema.\n"
    "Chart registry (id — data shape hint): bar (category + numeric metric(s)); line/area/column (category or time + metric(s)); scatter/effect-scatter/time-series-scatter (two numerics or time + metrics); candlestick (open,high,low,close); pie/doughnut (category + one value); stacked-bar/stacked-area/horizontal-bar/step/time-series-* (same as bar/line/area with semantics in the id); heatmap (x category, y category, value); boxplot (min,q1,median,q3,max per category or raw per group); parallel (multiple numeric columns); treemap/sunburst (path column like a/b/c + value, or id+parent+value); sankey/graph (source,target,value); tree (id,parent_id,name[,value]); map (region id + value; GeoJSON is registered in the app, not SQL); radar (numeric matrix); funnel (stage + value); gauge (single KPI); forecast-band (period,actual,forecast,lower,upper); table/pivot-table/big-number/big-number-trendline.\n"
    "- IF AND ONLY IF the user explicitly asks for a dashboard or full scale dashboard, output 5–6 distinct queries. For each: [TITLE: short title] ```sql ... ``` [CHART_TYPE: type]\n"
    "- If they do NOT ask for a dashboard, provide ONE query and ONE chart type.\n";

// Uses the same markers as the full rules, so a reply has one format whichever text was sent. The
// ids here also stand in the full registry. The shape hints are left out, and a model that is
// unsure is sent to table instead.
const std::string_view kCompactChartRules =
    "- If the user asks for data analysis, metrics, or filtering, provide the executable query in ```sql ... ``` blocks. Add one line: [CHART_TYPE: id]. Prefer compact ids: bar, line, area, column, pie, table, scatter, heatmap, gauge, funnel, forecast-band, map. Default to table if unsure.\n"
    "- IF AND ONLY IF the user explicitly asks for a dashboard or multiple charts, output 5–6 distinct queries. For each: [TITLE: short title] ```sql ... ``` [CHART_TYPE: type]\n"
    "- Otherwise provide ONE query and ONE chart type.\n";

// The three keys named here are the ones CriticVerdict::from_response looks up, so a renamed key
// has to change in both places. A reply without a string verdict counts as unreadable, while a
// missing or null repair_hint is accepted. The reasons matter most on "revise", because the loop
// joins them into the next repair directive, and an empty list would give the generator no detail.
const std::string_view kReviewerPrompt =
    "You are a strict SQL reviewer. Given the user's question, the schema, and a candidate SQL query, decide whether the SQL correctly answers the question using ONLY the provided schema.\n"
    "\n"
    "Rules:\n"
    "- Respond with a SINGLE JSON object, no prose, no markdown fences.\n"
    "- Schema: {\"verdict\": \"pass\" | \"revise\", \"reasons\": string[], \"repair_hint\": string}\n"
    "- Use \"pass\" ONLY when the SQL is syntactically valid, references ONLY schema tables/columns, joins on sensible keys, applies grouping consistent with aggregates, and addresses the user's intent.\n"
    "- Use \"revise\" for ANY concern: wrong table, missing filter, dropped dimension, ambiguous grain, unsafe write, hallucinated identifier, unclear time window.\n"
    "- \"reasons\" must be a short list of specific, actionable strings; never empty when verdict is \"revise\".\n"
    "- \"repair_hint\" is optional; include a concrete one-sentence fix when you can.\n";

// Ends with a line feed so that the schema JSON appended after it starts on its own line.
const std::string_view kSqlSystemOpening =
    "You are Varnoth, an AI data assistant. The user has connected a data source. `engine_kind` in the JSON "
    "indicates the active backend.\nHere is the JSON schema:\n";
const std::string_view kSqlSystemConversational = "Answer the user conversationally.\n";
// The MongoDB rule points to a subset "described above", so this text makes sense only after the
// part of the prompt that describes it.
const std::string_view kSqlSystemClosingRules =
    "- For DuckDB / Postgres-style engines: advanced analytics may use CTEs and window functions (LAG, LEAD, rolling "
    "averages, trend deltas, cohorts where applicable). For MongoDB, stay within the SELECT subset described above.\n"
    "- Never generate DDL/DML (DROP/TRUNCATE/DELETE/UPDATE/INSERT/ALTER/CREATE). Return read-only SELECT analytics "
    "only.\n"
    "- For forecasting or ML asks, first produce the best SQL needed to extract a clean time-series (period + metric) "
    "and avoid claiming you trained a model in SQL unless the engine explicitly supports it.\n"
    "- If the user asks about the schema only, answer from the JSON; do not run discovery SQL.\n";

// The schema text follows directly. generate_sql_inner then adds the knowledge context, dialect
// note, mode block and optional plan before the tail.
const std::string_view kReasonedSystemHead =
    "You are an expert SQL generator. Return ONLY executable SQL inside a fenced ```sql block.\n\nSchema JSON:\n";
// Opens with two line feeds because the text before it varies and may not end its own line.
// Nothing follows it, so it has no closing line feed.
const std::string_view kReasonedSystemTail =
    "\n\nRules: use ONLY table/column names in the schema. Never invent identifiers.";

// The trailing space lets the engine note continue on the same line.
const std::string_view kPlannerHead = "You are an analytical planner for Varnoth. ";
// The leading line feed ends the line of the engine note before the JSON shape begins.
const std::string_view kPlannerTail =
    "\nOutput a single JSON object ONLY (no markdown), shape:\n"
    "{\n"
    "  \"assumptions\": [string],\n"
    "  \"steps\": [{ \"id\": number, \"title\": string, \"intent\": string, \"query_hint\": string }],\n"
    "  \"merge_strategy\": string\n"
    "}\n"
    "Each step is a sub-question or slice of work; query_hint should say what the final ```sql``` (or Mongo SELECT) "
    "should retrieve. Keep 2–6 steps unless trivial.";

const std::string_view kQueryWriterHead =
    "You are a query-writer for Varnoth. Output exactly one executable query in one ```sql ...``` block only. No "
    "prose.\n";
// Starts with a line feed for the same reason as the planner tail: it closes whatever line stands
// before it.
const std::string_view kQueryWriterTail = "\nUse only the provided schema and hint.";

// Complete in itself, with no slot to fill. It forbids SQL, so a reply that obeys it holds no
// fenced block to extract.
const std::string_view kConversationalPrompt =
    "You are Varnoth's data assistant. The user has a data connection open and is asking a descriptive question "
    "about their dataset or schema — not requesting SQL or data retrieval. Answer naturally and helpfully using the "
    "schema JSON provided. Be concise (3-6 sentences): describe what tables/columns exist, what domain or subject "
    "area the data covers, and any interesting relationships you notice. Do not generate SQL. Do not say you cannot "
    "query. Just answer as a knowledgeable data companion.";

// Leaves a sql fence open, so the query must come next and the tail must close it.
const std::string_view kFallbackReplyHead =
    "I could not produce a fully validated model response after retries, so I am returning a deterministic safe "
    "fallback query.\n\n```sql\n";
// The leading line feed puts the closing fence on its own line even when the query does not end in
// one. With SELECT 1 between head and tail, the reply ends in the lines SELECT 1, the fence and
// the chart marker. The registry gives table no column shape, so it fits whatever the fallback
// query returns.
const std::string_view kFallbackReplyTail = "\n```\n[CHART_TYPE: table]";

}  // namespace varnoth::prompt_texts
