// The page's readers fed the answers the back end writes. The JSON files here are held to the
// commands' own form by the C++ test tests/page_records, so a reader that takes a record by another
// key form than its writer's (snake_case for camelCase, a key the record does not have) shows up
// here as a blank or a default.
import type { ReactNode } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { SemanticSection } from "../../catalog/OtherSections";
import { LineagePanel } from "../../catalog/LineagePanel";
import type { CatalogDataset } from "../../catalog/DatasetsSection";
import { AgentScreen } from "../../decisions/AgentScreen";
import { Generators } from "../../decisions/Generators";
import { PoliciesTab } from "../../decisions/PoliciesTab";
import { resumeCards, EMPTY_LISTS } from "../../home/homeSummary";
import { ColumnLineage } from "../../pipelines/ColumnLineage";
import { SuggestionsDialog } from "../../quality/SuggestionsDialog";
import { LakehouseTab } from "../../settings/LakehouseTab";
import { useStartup } from "../../startup/useStartup";
import { installFakeShell, removeFakeShell, type Answers } from "../fakeShell";
import { buttonNamed, click, mount, settle, typeInto, type Mounted } from "../mount";
import analyticalSession from "./get_analytical_session.json";
import stepLineage from "./get_step_column_lineage.json";
import llmSettings from "./get_workspace_llm_settings.json";
import suggestions from "./dq_list_rule_suggestions.json";
import policies from "./list_agent_policies.json";
import datasets from "./list_catalog_datasets.json";
import collections from "./list_dashboard_collections.json";
import lakehouseConfigs from "./list_lakehouse_catalog_configs.json";
import artifacts from "./list_unstructured_artifacts.json";
import chunks from "./retrieve_unstructured_corpus.json";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

const text = () => page!.host.textContent ?? "";
const field = (label: string) => [...page!.host.querySelectorAll("label")].find((l) => l.textContent?.trim().startsWith(label))!.querySelector("input, select") as HTMLInputElement;

function AccuracyChip() {
  const { accuracyMode, offline } = useStartup("home");
  return <p>{`${accuracyMode ?? "none"} ${offline ? "offline" : "online"}`}</p>;
}

const cases: { reader: string; answers: Answers; tree: ReactNode; then?: () => Promise<void>; shows: () => void }[] = [
  {
    reader: "Decisions › Policies: the workspace's model settings and the policy list",
    answers: { get_workspace_llm_settings: llmSettings, list_agent_policies: policies },
    tree: <PoliciesTab />,
    shows: () => {
      expect([field("Adapter id").value, field("Accuracy mode").value, field("Offline-first").checked]).toEqual(["ollama-llama3", "max", true]);
      expect(text()).toContain("SQL lane (lane_sql)");
    },
  },
  {
    reader: "the status bar's accuracy chip",
    answers: { get_workspace_llm_settings: llmSettings },
    tree: <AccuracyChip />,
    shows: () => expect(text()).toBe("max offline"),
  },
  {
    reader: "Agent › Documents: the corpus list and a search",
    answers: { list_unstructured_artifacts: artifacts, retrieve_unstructured_corpus: chunks },
    tree: <AgentScreen initialTab="documents" />,
    then: async () => {
      await typeInto(field("Search the corpus"), "late");
      await click(buttonNamed(page!.host, "Search"));
      await settle();
    },
    shows: () => {
      expect(text()).toContain("Orders runbook text/markdown · 2025-03-04 10:20:00");
      expect(text()).toContain("Late orders are re-sent every night at 02:00.");
    },
  },
  {
    reader: "Pipelines: a step's column lineage",
    answers: { get_step_column_lineage: stepLineage },
    tree: <ColumnLineage pipelineId="sales" stepId="b" />,
    shows: () => {
      expect(text()).toContain("1 upstream · 1 downstream edges");
      expect(text()).toContain("amount a");
      expect(text()).toContain("sql_projection (amount * 2)");
      expect(text()).toContain("70%");
    },
  },
  {
    reader: "Catalog: a dataset's column lineage",
    answers: {},
    tree: <LineagePanel datasetId="pipe_sales::step::b" events={stepLineage} loading={false} />,
    shows: () => expect(text()).toContain("amount2 · derived_from sql_projection"),
  },
  {
    reader: "Decisions › Create proposals: the dataset pickers",
    answers: { list_catalog_datasets: datasets },
    tree: <Generators onQueued={() => {}} />,
    shows: () => expect([...page!.host.querySelectorAll("option")].map((o) => o.textContent)).toContain("ds_orders"),
  },
  {
    reader: "Quality: pending rule suggestions",
    answers: { dq_list_rule_suggestions: suggestions },
    tree: <SuggestionsDialog onClose={() => {}} onAccepted={() => {}} />,
    shows: () => expect(text()).toContain("orders_email_regex orders · email · regex · warn"),
  },
  {
    reader: "Settings › Lakehouse: which catalogs hold a secret",
    answers: { list_lakehouse_catalog_configs: lakehouseConfigs },
    tree: <LakehouseTab />,
    shows: () => {
      const row = (name: string) => [...page!.host.querySelectorAll("li")].find((l) => l.textContent?.includes(name))?.textContent;
      expect([row("glue_prod"), row("unity_main")].map((r) => r?.includes("No secret"))).toEqual([true, false]);
    },
  },
  {
    reader: "Catalog › Semantic: the current schema signature",
    answers: { get_analytical_session: analyticalSession, get_semantic_model_for_signature: null, get_semantic_model: null },
    tree: <SemanticSection datasets={datasets as CatalogDataset[]} />,
    shows: () => expect(text()).toContain(`Schema signature ${analyticalSession.schemaSignature}`),
  },
];

describe("page readers over the back end's answers", () => {
  it.each(cases)("$reader", async ({ answers, tree, then, shows }) => {
    installFakeShell(answers);
    page = await mount(tree);
    await then?.();
    shows();
  });

  it("Home: a dashboard collection's resume card", () => {
    const [card] = resumeCards({ ...EMPTY_LISTS, dashboards: collections });
    expect(card).toMatchObject({ id: "col_sales", title: "Sales reviews", kind: "dashboard" });
    expect(card.time).toBe(Date.parse("2025-03-04T08:00:00Z"));
  });
});
