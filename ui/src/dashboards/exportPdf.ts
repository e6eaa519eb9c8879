// Draws the dashboard report with jsPDF (this module and the library load only when a report is
// exported). Charts are captured through the chart renderer's image export at scale 2.5.
import { jsPDF } from "jspdf";
import { invoke } from "../bridge";
import { widgetChartColors } from "../appearance/chartColors";
import { drawChart } from "../charts/chartOption";
import { echarts } from "../charts/echartsSetup";
import type { DashboardDoc, Widget } from "./dashboardDoc";
import { modelText } from "./modelText";
import { DEFAULT_TITLE, defaultInsight, footerLeft, footerRight, kpiCards, PAGE, plainInsight, qaGateFailures, REPORT_FILE, sqlLines, tableOfContents, type ReportPages } from "./pdfReport";

const CAPTURE = { width: 800, height: 450, scale: 2.5 };
const MAX_CHART_MM = 104;

// Drawn in the colours the widget has on the canvas.
function captureChart(w: Widget, palette: string): string | null {
  if (!w.queryResult) return null;
  const drawing = drawChart(w.chartType, w.queryResult);
  if (drawing.kind !== "echarts") return null;
  const host = document.createElement("div");
  host.style.cssText = `position:fixed;left:-10000px;top:0;width:${CAPTURE.width}px;height:${CAPTURE.height}px`;
  document.body.appendChild(host);
  const chart = echarts.init(host, undefined, { renderer: "canvas", width: CAPTURE.width, height: CAPTURE.height });
  try {
    const colors = widgetChartColors(w.styleOverrides, palette);
    chart.setOption({ ...drawing.option, ...(colors ? { color: [...colors] } : {}), animation: false });
    return chart.getDataURL({ type: "png", pixelRatio: CAPTURE.scale, backgroundColor: "#ffffff" });
  } catch {
    return null;
  } finally {
    chart.dispose();
    host.remove();
  }
}

async function annotation(w: Widget): Promise<string> {
  if (!w.queryResult) return defaultInsight(w);
  try {
    const prompt = `Write a two-sentence executive annotation for the chart "${w.title}" (${w.chartType}). Columns: ${w.queryResult.columns.join(", ")}. Sample rows: ${JSON.stringify(w.queryResult.rows.slice(0, 12))}`;
    const text = plainInsight(await modelText(invoke, prompt));
    return text || defaultInsight(w);
  } catch {
    return defaultInsight(w);
  }
}

export async function exportDashboardPdf(dashboard: DashboardDoc, say: (line: string) => void, title = dashboard.meta.name.trim() || DEFAULT_TITLE): Promise<void> {
  const steps = ["Cover", "Table of contents", "KPI summary", "Chart pages", "Appendix", "Quality gates"];
  const step = (n: number) => say(`PDF export step ${n}/${steps.length}: ${steps[n - 1]}`);
  try {
    const widgets = dashboard.widgets;
    const generated = new Date().toLocaleString();
    const pdf = new jsPDF({ orientation: "portrait", unit: "mm", format: "a4" });
    const { margin, content } = PAGE;
    const pages: ReportPages = { cover: 0, contents: 0, kpi: 0, charts: [], appendix: 0, total: 0 };
    const page = () => pdf.getNumberOfPages();

    step(1);
    pages.cover = page();
    pdf.setFontSize(24).text(title, margin, 50, { maxWidth: content });
    pdf.setFontSize(14).text("Executive Dashboard Report", margin, 64);
    pdf.setFontSize(10).text(`Generated: ${generated}`, margin, 74);
    if (dashboard.meta.description) pdf.text(dashboard.meta.description, margin, 82, { maxWidth: content });
    pdf.roundedRect(margin, 100, content, 46, 3, 3);
    pdf.setFontSize(12).text("What this report contains", margin + 6, 110);
    ["1. Table of contents", "2. KPI summary of the leading widgets", "3. One page per chart with an executive insight", "4. Appendix with SQL and metadata"].forEach((l, i) => pdf.setFontSize(10).text(l, margin + 6, 119 + i * 7));

    step(2);
    pdf.addPage();
    pages.contents = page();
    pdf.setFontSize(18).text("Table of Contents", margin, 30);
    tableOfContents(widgets.length).forEach(([name, n], i) => {
      pdf.setFontSize(11).text(name, margin, 46 + i * 9);
      pdf.text(String(n), margin + content, 46 + i * 9, { align: "right" });
    });

    step(3);
    pdf.addPage();
    pages.kpi = page();
    pdf.setFontSize(18).text("KPI Summary", margin, 30);
    const cardW = (content - 6) / 2;
    kpiCards(widgets).forEach((card, i) => {
      const x = margin + (i % 2) * (cardW + 6);
      const y = 40 + Math.floor(i / 2) * 34;
      pdf.roundedRect(x, y, cardW, 28, 2, 2);
      pdf.setFontSize(9).text(card.title, x + 4, y + 8, { maxWidth: cardW - 8 });
      pdf.setFontSize(18).text(card.value, x + 4, y + 21);
    });

    step(4);
    for (const w of widgets) {
      pdf.addPage();
      pages.charts.push(page());
      pdf.setFontSize(16).text(w.title, margin, 26, { maxWidth: content });
      const image = captureChart(w, dashboard.ui.palette);
      const chartH = Math.min(MAX_CHART_MM, (content * CAPTURE.height) / CAPTURE.width);
      if (image) pdf.addImage(image, "PNG", margin, 34, content, chartH, undefined, "FAST");
      else pdf.setFontSize(10).text("Chart snapshot unavailable for this widget.", margin, 44);
      const y = 34 + chartH + 12;
      pdf.setFontSize(12).text("Executive Insight", margin, y);
      const lines = pdf.splitTextToSize(await annotation(w), content).slice(0, 8);
      pdf.setFontSize(10).text(lines, margin, y + 8);
    }

    step(5);
    pdf.addPage();
    pages.appendix = page();
    pdf.setFontSize(18).text("Appendix", margin, 26);
    pdf.setFontSize(10).text("SQL and metadata for traceability", margin, 34);
    let y = 46;
    for (const w of widgets) {
      const block = sqlLines(w.sql);
      if (y + 14 + block.length * 5 > PAGE.appendixBreak) {
        pdf.addPage();
        y = 26;
      }
      pdf.setFontSize(11).text(w.title, margin, y);
      pdf.setFontSize(9).text(`Type: ${w.chartType}  •  Rows: ${w.queryResult?.row_count ?? w.queryResult?.rows.length ?? 0}`, margin, y + 6);
      pdf.setFont("courier").text(block, margin, y + 12, { maxWidth: content });
      pdf.setFont("helvetica");
      y += 18 + block.length * 5;
    }

    step(6);
    pages.total = page();
    const failed = qaGateFailures(pages);
    if (failed.length) throw new Error(`PDF QA gates failed: ${failed.join(", ")}`);
    for (let n = 1; n <= pages.total; n++) {
      pdf.setPage(n);
      pdf.setFontSize(8).text(footerLeft(generated), margin, PAGE.height - 8);
      pdf.text(footerRight(n, pages.total), margin + content, PAGE.height - 8, { align: "right" });
    }
    pdf.save(REPORT_FILE);
    say("✅ Premium dashboard PDF exported successfully.");
  } catch (e) {
    console.error("[dashboard] PDF export failed:", e);
    say(e instanceof Error && e.message.startsWith("PDF QA gates failed") ? e.message : "Failed to generate PDF. Check console for details.");
  }
}
