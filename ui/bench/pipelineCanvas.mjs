// Pipelines benchmark: read, lay out and first paint of a pipeline's canvas, from the click that
// opens it to the frame painted with every step card, at 200 steps and 500 edges against 10.

// A pipeline of `n` steps and `m` edges in ranks of ten, each edge pointing to a later rank so
// the graph has no cycle.
export function benchSpec(n, m) {
  const width = Math.min(10, n - 1);
  const nodes = Array.from({ length: n }, (_, i) => ({ id: `s${i}`, kind: i < width ? "source" : "sql", sql: `SELECT * FROM s${Math.max(0, i - width)}` }));
  const edges = Array.from({ length: m }, (_, e) => {
    const from = e % (n - width);
    return { from: `s${from}`, to: `s${Math.min(n - 1, from + width + (e % 7))}` };
  });
  return JSON.stringify({ version: 2, nodes, edges, schedule: { cron: "0 6 * * *", timezone: "UTC", upstream_pipeline_ids: [] } });
}

// Runs in the page after the shared stand-in: answers the pipeline list with the bench pipeline.
const benchPipelineShell = (specJson) => {
  const base = window.__bridge;
  window.__bridge = {
    invoke: async (name, args) =>
      name === "list_pipeline_specs" ? [{ pipeline_id: "bench", name: "Bench pipeline", spec_json: specJson }] : name === "list_pipeline_runs" ? [] : base.invoke(name, args),
    on: base.on,
  };
};

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

export async function canvasPaint(browser, origin, fakeShell, n, m, repeats = 5) {
  const times = [];
  for (let i = 0; i < repeats; i++) {
    const context = await browser.newContext({ viewport: { width: 1440, height: 900 } });
    const page = await context.newPage();
    await page.addInitScript(() => {
      localStorage.setItem("zolan_first_run", "false");
      localStorage.setItem("zolan_onboarding_dismissed_v1", "1");
    });
    await page.addInitScript(fakeShell);
    await page.addInitScript(benchPipelineShell, benchSpec(n, m));
    await page.goto(origin + "/");
    await page.waitForSelector(".home");
    await page.locator(".rail-entry", { hasText: "Pipelines" }).first().click();
    // The canvas chunk is loaded once before timing: the figure is about the graph, not the network.
    await page.waitForSelector(".pipeline-canvas .react-flow__node");
    await page.click("text=Builds (1)");
    times.push(
      await page.evaluate(async (count) => {
        const item = [...document.querySelectorAll(".menu-item")].find((b) => b.textContent.includes("Bench pipeline"));
        const t0 = performance.now();
        item.click();
        await new Promise((done) => {
          const look = () => (document.querySelectorAll(".pipeline-canvas .step-card").length >= count ? done() : requestAnimationFrame(look));
          look();
        });
        await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        return performance.now() - t0;
      }, n),
    );
    await context.close();
  }
  return median(times);
}
