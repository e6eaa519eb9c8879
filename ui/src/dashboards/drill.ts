// Drilling into a chart point: the question it prefills in Ask, kept here until Ask takes it.
import { Store } from "../common/store";
import type { Widget } from "./dashboardDoc";

export function drillQuestion(w: Widget, value: string): string {
  const dimension = w.axisSpec?.x || w.queryResult?.columns[0] || "value";
  return `Drill down into ${w.title} where ${dimension} is '${value}' and show a detailed trend/breakdown.`;
}

export const askPrefill = new Store<string | null>(null);
