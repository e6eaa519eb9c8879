import { describe, expect, it } from "vitest";
import { APP_MODES, PHASES, appModeForPhase, badgeText, breadcrumbFor, emptyStateText, phaseForAppMode, railEntryActive, stageForPhase } from "./navigation";

describe("app mode to phase", () => {
  it.each([
    ["home", "home"], ["start", "connect"], ["pipeline", "pipelines"], ["agent", "agent_controls"], ["code", "model"],
    ["byoc", "query"], ["explore", "query"], ["catalog", "model"], ["snapshot", "snapshot_lab"], ["dashboard", "dashboards"],
    ["sql_lab", "query"], ["saved", "monitor"], ["ops", "monitor"], ["graph", "graph"], ["contracts", "contracts"],
    ["no_such_mode", "query"], ["", "query"], ["constructor", "query"],
  ])("%s -> %s", (mode, phase) => expect(phaseForAppMode(mode)).toBe(phase));

  it("every app mode lands on a known phase", () => {
    for (const mode of APP_MODES) expect(PHASES).toContain(phaseForAppMode(mode));
  });
});

describe("phase to app mode", () => {
  it.each([
    ["connect", "start"], ["pipelines", "pipeline"], ["agent", "agent"], ["model", "catalog"], ["byoc", "byoc"],
    ["explore", "byoc"], ["sql_lab", "byoc"], ["snapshot_lab", "snapshot"], ["dashboards", "dashboard"], ["govern", "saved"],
    ["monitor", "ops"], ["home", "home"], ["quality", "quality"], ["graph", "graph"], ["agent_controls", "agent_controls"],
    ["wizard", "query"], ["toString", "query"],
  ])("%s -> %s", (phase, mode) => expect(appModeForPhase(phase)).toBe(mode));

});

describe("stages", () => {
  it.each([
    ["home", "home", "Start", "Home"], ["govern", "quality", "Workspace", "Govern"], ["contracts", "quality", "Workspace", "Govern"],
    ["pipelines", "wrangle", "Workspace", "Pipelines"], ["dashboards", "publish", "Workspace", "Build"],
    ["snapshot_lab", "model", "Workspace", "Catalog"], ["graph", "model", "Workspace", "Catalog"], ["sql_lab", "explore", "Workspace", "Ask"],
    ["agent", "agents", "Tools", "Agents"], ["monitor", "operate", "Tools", "Monitor"], ["configure", "settings", "Tools", "More"],
    ["nowhere", "home", "Start", "Home"],
  ])("%s is in stage %s (%s › %s)", (phase, stage, word, label) => {
    expect(stageForPhase(phase)).toBe(stage);
    expect(breadcrumbFor(phase)).toEqual({ word, label });
  });

  it("lights a rail entry for its phase and for other phases of its stage", () => {
    expect(railEntryActive("publish", "dashboards")).toBe(true);
    expect(railEntryActive("model", "graph")).toBe(true);
    expect(railEntryActive("pipelines", "wrangle")).toBe(true);
    expect(railEntryActive("quality", "monitor")).toBe(false);
  });

  it.each([[0, undefined], [undefined, undefined], [1, "1"], [99, "99"], [250, "99"]])("badge of %s is %s", (n, text) =>
    expect(badgeText(n)).toBe(text));
});

describe("empty states", () => {
  it.each([
    ["connect", "Add a source to start using your data."],
    ["model", "No tables yet. Connect data first."],
    ["query", "No data yet. Connect a source, then ask a question."],
    ["dashboards", "No data yet. Connect a source, then build a dashboard."],
    ["monitor", "No runs yet. Connect data and run something to see health here."],
    ["agent_controls", "No decisions yet. Varnoth will ask for review when an action needs approval."],
    ["pipelines", "No data yet. Connect a source to continue."],
  ] as const)("%s says %s", (phase, text) => expect(emptyStateText(phase)).toBe(text));
});
