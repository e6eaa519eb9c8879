import { describe, expect, it } from "vitest";
import { Activity, isWorking } from "./activity";

describe("work in progress", () => {
  it.each([
    [{ model_load: 0, sync: 0, registration: 0, job: 0 }, false],
    [{ model_load: 0, sync: 0, registration: 0, job: 3 }, false],
    [{ model_load: 1, sync: 0, registration: 0, job: 0 }, true],
    [{ model_load: 0, sync: 1, registration: 0, job: 0 }, true],
    [{ model_load: 0, sync: 0, registration: 2, job: 1 }, true],
  ])("%j is working: %s", (counts, working) => {
    expect(isWorking(counts)).toBe(working);
  });

  it("counts overlapping work until each piece ends, failures included", async () => {
    const activity = new Activity();
    let endSync!: () => void;
    let failJob!: (e: unknown) => void;
    const sync = activity.track("sync", new Promise<void>((r) => (endSync = r)));
    const job1 = activity.track("job", new Promise((_, f) => (failJob = f)));
    const job2 = activity.track("job", Promise.resolve(1));
    expect(activity.value).toMatchObject({ sync: 1, job: 2 });
    await expect(job2).resolves.toBe(1);
    failJob("boom");
    await expect(job1).rejects.toBe("boom");
    expect(activity.value).toMatchObject({ sync: 1, job: 0 });
    endSync();
    await sync;
    expect(isWorking(activity.value)).toBe(false);
  });
});
