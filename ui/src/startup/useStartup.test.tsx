import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import stored from "../testing/records/get_workspace_llm_settings.json";
import { installFakeShell, removeFakeShell } from "../testing/fakeShell";
import { heldAnswers } from "../testing/heldAnswers";
import { mount, type Mounted } from "../testing/mount";
import { useStartup } from "./useStartup";

let page: Mounted | null = null;
afterEach(() => {
  page?.unmount();
  page = null;
  removeFakeShell();
});

function Chip({ phase }: { phase: string }) {
  return <p>{useStartup(phase).accuracyMode ?? "none"}</p>;
}

describe("the workspace's model settings, read again on each phase", () => {
  it("show the newest read, also when an older one answers after it", async () => {
    const read = heldAnswers();
    installFakeShell({ get_workspace_llm_settings: read.answer });
    page = await mount(<Chip phase="home" />);
    await act(async () => page!.root.render(<Chip phase="quality" />));
    expect(read.calls()).toBe(2);
    await read.release(1, { ...stored, accuracyMode: "strict" });
    await read.release(0, stored);
    expect(page.host.textContent).toBe("strict");
  });
});
