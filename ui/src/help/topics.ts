// Help topics, their order for the current page and the topic search.
import type { Phase } from "../nav/navigation";

export interface HelpTopic {
  id: string;
  title: string;
  summary: string;
  contexts: Phase[];
  tags: string[];
  body: string;
  action?: { label: string; phase: Phase };
}

const open = (label: string, phase: Phase) => ({ label: `Open ${label}`, phase });

export const HELP_TOPICS: readonly HelpTopic[] = [
  {
    id: "getting-started", title: "Getting started in 60 seconds", contexts: [], tags: ["start", "onboarding", "first"],
    summary: "The three steps that take you from a fresh install to your first answer.",
    body: "1. Open Sources and connect a database, a warehouse or a folder of files. 2. Let Varnoth read the schema so it knows your tables. 3. Open Ask and type a question in plain words: you get the SQL, the answer and a chart.",
    action: open("Sources", "connect"),
  },
  {
    id: "connect-source", title: "Connecting a source", contexts: ["connect"], tags: ["database", "warehouse", "files", "credentials"],
    summary: "How to add a database, warehouse, or file folder to your workspace.",
    body: "Choose the provider, fill in the host or the folder, and test the connection. Passwords and keys are kept in your system keychain, never in the workspace files. A saved connection reconnects by itself the next time you start.",
    action: open("Sources", "connect"),
  },
  {
    id: "local-machine-runs", title: "What runs on Local Machine?", contexts: ["pipelines"], tags: ["local", "python", "pyspark", "sql", "compute"],
    summary: "SQL steps run on the embedded SQL engine; Python and PySpark steps run on your system's Python.",
    body: "The Local Machine target needs nothing in the cloud. SQL runs inside Varnoth on its embedded engine. Python and PySpark steps are handed to the Python installed on this computer, so the packages they import must be installed there.",
    action: { label: "Open Builds", phase: "pipelines" },
  },
  {
    id: "embedding-model", title: "Picking an embedding model", contexts: ["query", "model", "configure"], tags: ["embeddings", "bge", "search", "vectors"],
    summary: "When to use bge-small (384) vs bge-base (768), and how to switch.",
    body: "bge-small produces 384-dimension vectors: fast and light, good for most catalogs. bge-base produces 768 dimensions: slower, a little better on long, similar table descriptions. Switch in Settings; the index is rebuilt with the new model.",
    action: open("Settings", "configure"),
  },
  {
    id: "semantic-layer", title: "Semantic layer (YAML)", contexts: ["model", "query"], tags: ["metrics", "entities", "dimensions", "yaml"],
    summary: "Define entities, metrics, and dimensions so the AI answers in your business terms.",
    body: "Describe your entities (customers, orders), the metrics over them (revenue, active users) and the dimensions to slice by. Ask then uses these names and formulas instead of guessing from column names.",
    action: open("Catalog", "model"),
  },
  {
    id: "pii-routing", title: "Privacy & PII routing", contexts: ["agent_controls", "configure"], tags: ["privacy", "pii", "masking", "cloud"],
    summary: "How Varnoth keeps PII columns from leaving your machine when you opt into cloud features.",
    body: "Nothing is masked: columns tagged as personal data are sent to the model like any other. With a cloud model chosen in Settings, pipeline drafting, Explain on a dashboard chart and chart assist send column names and sample rows to that provider, and Ask sends your question with the table and column names. To keep your data on this machine, choose a local model in Settings (Ollama on this computer); PII tags only mark columns for review.",
    action: open("Settings", "configure"),
  },
  {
    id: "build-failed", title: "Why did my build fail?", contexts: ["pipelines", "monitor"], tags: ["errors", "runs", "failure", "logs"],
    summary: "Common pipeline run failures and how to fix them.",
    body: "Open the failed run in Monitor and read its logs from the first error. The usual causes are a missing table or column upstream, a credential that expired, or a quality gate that stopped the run on purpose.",
    action: open("Monitor", "monitor"),
  },
  {
    id: "catalog-browse-lineage", title: "Catalog: browse and lineage", contexts: ["model"], tags: ["tables", "columns", "lineage", "schema"],
    summary: "Find a table, see its columns, and trace where it came from.",
    body: "Search the catalog by name, open a table to see its columns and profile, and switch to the lineage view to follow it upstream to its sources and downstream to the dashboards that use it.",
    action: open("Catalog", "model"),
  },
  {
    id: "ask-good-answers", title: "Asking good questions in Ask", contexts: ["query"], tags: ["nl", "questions", "sql", "prompting"],
    summary: "How to phrase NL queries so Varnoth picks the right tables and metrics.",
    body: "Name the measure, the grouping and the time range: \"revenue by region for the last 90 days\". Use the terms from your data dictionary. When an answer looks wrong, open its SQL and the trace to see which tables were chosen.",
    action: open("Ask", "query"),
  },
  {
    id: "build-visual-editor", title: "Building a pipeline visually", contexts: ["pipelines"], tags: ["dag", "editor", "steps", "validate"],
    summary: "DAG editor: add steps, wire dependencies, validate before running.",
    body: "Drag steps from the palette onto the canvas, connect them in the order they must run, and fill in each step's properties. Validate checks the graph for cycles and missing inputs; a dry run tries it without writing.",
    action: { label: "Open Builds", phase: "pipelines" },
  },
  {
    id: "cloud-run-targets", title: "Cloud run targets: when to use which", contexts: ["pipelines", "monitor"], tags: ["glue", "emr", "dataproc", "bigquery", "cloud"],
    summary: "AWS Glue, EMR Serverless, Dataproc, BigQuery — picking the right runner.",
    body: "Use BigQuery when the data already lives there and the step is SQL. Glue and EMR Serverless suit Spark jobs over data in S3; Dataproc does the same on Google Cloud. Start on Local Machine and move a pipeline out when it outgrows it.",
    action: open("Settings", "configure"),
  },
  {
    id: "configure-aws", title: "Configuring AWS Glue / EMR Serverless", contexts: ["configure", "pipelines"], tags: ["aws", "glue", "emr", "iam", "credentials"],
    summary: "What credentials and IDs you need to wire each AWS runner.",
    body: "You need a region, an IAM role the job may assume, and an S3 location for scripts and logs. EMR Serverless also needs its application id. Keys are kept in the keychain.",
    action: open("Settings", "configure"),
  },
  {
    id: "configure-gcp", title: "Configuring GCP Dataproc / BigQuery", contexts: ["configure", "pipelines"], tags: ["gcp", "dataproc", "bigquery", "service account"],
    summary: "Service account JSON, project id, and where each piece goes.",
    body: "Create a service account with the roles the runner needs, download its JSON key and add it in Settings with the project id and region. Dataproc also needs a staging bucket.",
    action: open("Settings", "configure"),
  },
  {
    id: "quality-rules-contracts", title: "Data quality: rules vs contracts", contexts: ["quality"], tags: ["dq", "rules", "contracts", "checks"],
    summary: "Rules are runtime checks; contracts are agreements with upstream producers.",
    body: "A rule checks the data every time a pipeline runs: not null, unique, within range. A contract records what an upstream producer promises about a table's shape and freshness, so a change on their side shows up before it breaks yours.",
    action: open("Quality", "quality"),
  },
  {
    id: "decisions-queue", title: "The Decisions queue", contexts: ["agent_controls"], tags: ["approvals", "review", "agents", "policies"],
    summary: "Approving or rejecting actions Varnoth wants to take on your behalf.",
    body: "When an automated action needs a person's approval it waits in Decisions with its diff. Approve it to let it run, reject it with a reason, or change the policy so that similar actions no longer ask.",
    action: open("Decisions", "agent_controls"),
  },
  {
    id: "workspaces", title: "Workspaces: scope and switching", contexts: ["configure"], tags: ["workspace", "switch", "scope", "settings"],
    summary: "What's stored per workspace vs globally, and how to switch.",
    body: "Connections, catalog, pipelines, dashboards and preferences belong to a workspace. Your appearance and application preferences are global. Switch workspaces from the title bar; each keeps its own state.",
    action: open("Settings", "configure"),
  },
  {
    id: "shortcuts", title: "Keyboard shortcuts", contexts: [], tags: ["keyboard", "keys", "hotkeys"],
    summary: "Every shortcut Varnoth listens for, by section.",
    body: "⌘K command palette · ⌘I Inspector · ⌘J ask · ⌘1–⌘6 Sources, Catalog, Ask, Pipelines, Build, Decisions · F1 Help · ? shortcuts sheet · G graph lens · Esc close overlays.",
  },
];

// Topics for the current page first, then the general ones, then the rest; table order within.
export function orderTopics(topics: readonly HelpTopic[], phase: Phase): HelpTopic[] {
  const rank = (t: HelpTopic) => (t.contexts.includes(phase) ? 0 : t.contexts.length === 0 ? 1 : 2);
  return topics.map((t, i) => ({ t, i })).sort((a, b) => rank(a.t) - rank(b.t) || a.i - b.i).map((x) => x.t);
}

export function searchTopics(topics: readonly HelpTopic[], text: string): HelpTopic[] {
  const q = text.trim().toLowerCase();
  if (!q) return [...topics];
  return topics.filter((t) => [t.title, t.summary, ...t.tags, ...t.contexts].some((field) => field.toLowerCase().includes(q)));
}

// The selection kept when it is still listed, else the first topic.
export function keepSelection(listed: readonly HelpTopic[], previous: string | null): string | null {
  if (previous && listed.some((t) => t.id === previous)) return previous;
  return listed[0]?.id ?? null;
}

export function moveSelection(listed: readonly HelpTopic[], current: string | null, step: 1 | -1): string | null {
  if (!listed.length) return null;
  const at = listed.findIndex((t) => t.id === current);
  const next = at < 0 ? 0 : Math.min(listed.length - 1, Math.max(0, at + step));
  return listed[next].id;
}
