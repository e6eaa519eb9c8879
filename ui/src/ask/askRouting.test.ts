import { describe, expect, it } from "vitest";
import { chartNamedIn, isConversational, isDashboardRequest, looksAnalytical, outcomeSpec, routeGoal, wantsDeepAnalysis } from "./askRouting";

describe("goal routing", () => {
  it.each([
    ["build me a dashboard for sales", "dashboard"],
    ["Create an executive dashboard", "dashboard"],
    ["dashboard showing churn", "dashboard"],
    ["set up a data pipeline from S3", "pipeline"],
    ["run the pipeline", "pipeline"],
    ["ETL pipeline please", "pipeline"],
    ["use agent to clean the orders", "agent"],
    ["automate this report", "agent"],
    ["how many dashboards are there", null],
    ["show sales by region", null],
  ])("%s → %s", (q, route) => {
    expect(routeGoal(q)).toBe(route);
  });
});

describe("question reading", () => {
  it("answers questions about the data in prose, not those asking for numbers", () => {
    expect(isConversational("What tables are there?")).toBe(true);
    expect(isConversational("what tables are there with the highest revenue?")).toBe(false);
    expect(isConversational("show sales")).toBe(false);
  });
  it.each([
    ["plot a pie chart of sales", "pie"],
    ["a donut chart please", "doughnut"],
    ["scatter plot of a vs b", "scatter"],
    ["revenue as a time series", "line"],
    ["a bar graph", "bar"],
    ["sales by region", null],
  ])("chart named in %s", (q, chart) => {
    expect(chartNamedIn(q)).toBe(chart);
  });
  it("spots dashboards, deep analysis and analytical questions by whole words", () => {
    expect([isDashboardRequest("two widgets please"), isDashboardRequest("widgetry")]).toEqual([true, false]);
    expect([wantsDeepAnalysis("diagnose the drop"), wantsDeepAnalysis("step-by-step"), wantsDeepAnalysis("deeper")]).toEqual([true, true, false]);
    expect([looksAnalytical("show the employees"), looksAnalytical("hello there")]).toEqual([true, false]);
  });
  it("builds the outcome spec", () => {
    expect(outcomeSpec('kpi for "net revenue" on the dashboard')).toMatchObject({ kind: "metric_question", dimensions: ["net revenue"], targetSurface: "explore" });
    expect(outcomeSpec("dashboard of orders from every region with totals")).toMatchObject({ kind: "dashboard_tile", targetSurface: "dashboard", dimensions: ["dashboard", "orders", "every", "region"] });
  });
});
