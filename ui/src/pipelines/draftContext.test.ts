import { afterEach, describe, expect, it } from "vitest";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { draftingContext } from "./draftContext";

afterEach(removeFakeShell);

describe("the drafting context", () => {
  it("names a stored sink profile by the keys the back end answers", async () => {
    installFakeShell({
      get_schema_info: { tables: [] },
      list_sink_profiles: [{ profileId: "sink_lake", name: "Lake", isDefault: 1, landingPrefix: "s3://lake/landing/", curatedPrefix: "s3://lake/curated/", credentialsRef: null, optionsJson: "{}" }],
    });
    const context = await draftingContext([], []);
    expect(context.sinks).toEqual([{ id: "sink_lake", kind: "default", uri_prefix: "s3://lake/curated/", note: "Lake (default)" }]);
    expect(context.sink_profiles).toEqual(["Lake"]);
  });
});
