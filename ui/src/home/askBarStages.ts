// The ask bar's placeholder and suggestions per journey stage.
import type { Stage } from "../nav/navigation";

export const ASK_BAR: Record<Stage, { placeholder: string; suggestions: string[] }> = {
  home: { placeholder: "Ask Zolan — where should I start?", suggestions: ["What should I do next in this workspace?", "Summarize recent activity", "Find datasets that need attention"] },
  connect: { placeholder: "Ask Zolan about this source…", suggestions: ["Is this schema worth ingesting?", "Suggest credentials for this source type", "Test the selected connection"] },
  profile: { placeholder: "Ask Zolan about this profile…", suggestions: ["Surface anomalies in this table", "Compare this profile to last week", "Explain the null-rate spike"] },
  quality: { placeholder: "Ask Zolan about rules or failures…", suggestions: ["Draft a rule for this column", "Why did this gate fail?", "Propose tighter constraints"] },
  wrangle: { placeholder: "Describe a pipeline step or dry-run…", suggestions: ["Turn this description into a pipeline", "Dry-run the selected step", "Optimize this transform"] },
  model: { placeholder: "Ask about the catalog, metrics, or lineage…", suggestions: ["Extract candidate metrics from this table", "Show downstream consumers", "Propose a join to the orders entity"] },
  explore: { placeholder: "Ask anything — numbers, trends, or a new chart…", suggestions: ["Top 10 customers by revenue this month", "Break orders down by region over time", "Why did yesterday's signups drop?"] },
  publish: { placeholder: "Ask about dependencies, snapshots, schedules…", suggestions: ["Who depends on this dataset?", "Schedule this pipeline daily at 6am", "Publish this dashboard as a link"] },
  agents: { placeholder: "Ask about recent agent activity or policy…", suggestions: ["What ran autonomously in the last 24h?", "Tighten guardrails for SQL edits", "Show this agent's recent decisions"] },
  operate: { placeholder: "Ask about runs, failures, or traces…", suggestions: ["Why did this run fail?", "Find pipelines trending slower", "Trace the last Ask request end-to-end"] },
  settings: { placeholder: "Change theme, palette, density, compute…", suggestions: ["Change the accent color", "Switch to the Aurora chart palette", "Set the default compute target"] },
};
