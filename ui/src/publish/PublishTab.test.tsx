import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { buttonNamed, click, mount, settle, type Mounted } from "../testing/mount";
import { PublishTab } from "./PublishTab";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

describe("Publish tab", () => {
  it("keeps the runs of the read after a tick when the mount's read answers after it", async () => {
    const runs = heldAnswers();
    const spec = { pipeline_id: "daily", name: "Daily", spec_json: JSON.stringify({ schedule: { cron: "0 6 * * *" } }) };
    installFakeShell({ list_published_assets: [], list_run_targets: [], list_pipeline_specs: [spec], list_recent_pipeline_runs: runs.answer, tick_pipeline_scheduler: [{}] });
    page = await mount(<PublishTab />);
    await click(buttonNamed(page.host, "Schedules"));
    await click(buttonNamed(page.host.querySelector(".schedules-view")!, "Tick scheduler"));
    const today = new Date().toISOString();
    await runs.release(1, [{ id: "r1", created_at: today, status: "succeeded" }, { id: "r2", created_at: today, status: "succeeded" }, { id: "r3", created_at: today, status: "blocked" }]);
    await runs.release(0, [{ id: "r1", created_at: today, status: "succeeded" }]);
    await settle();
    expect(page.host.querySelector(".day.today .ok")?.textContent).toBe("2 ✓");
    // A run the quality gate blocked is not shown with a check mark.
    expect(page.host.querySelector(".day.today .bad")?.textContent).toBe("1 ✗");
  });
});
