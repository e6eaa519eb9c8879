// Mounts a tree in a fresh element for component tests and lets pending answers settle.
import { act, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Mounted {
  host: HTMLDivElement;
  root: Root;
  unmount: () => void;
}

export const settle = () => act(async () => new Promise((r) => setTimeout(r, 0)));

export async function mount(tree: ReactNode): Promise<Mounted> {
  // jsdom has no matchMedia; the stand-in also takes listeners (the code editor registers one).
  window.matchMedia ??= (() => ({ matches: false, addListener() {}, removeListener() {}, addEventListener() {}, removeEventListener() {} })) as unknown as typeof window.matchMedia;
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  await act(async () => root.render(tree));
  await settle();
  return {
    host,
    root,
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

export const buttonNamed = (scope: ParentNode, text: string) =>
  [...scope.querySelectorAll("button")].find((b) => b.textContent?.trim() === text || b.textContent?.includes(text));

export const click = (element: Element | undefined | null) => act(async () => void (element as HTMLElement).click());

export const press = (target: EventTarget, init: KeyboardEventInit) =>
  act(() => void target.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init })));

// Types into a controlled input, textarea or select: React sees a value only through the
// element's own value setter and the event it listens for.
export const typeInto = (element: Element, value: string) =>
  act(async () => {
    Object.getOwnPropertyDescriptor(Object.getPrototypeOf(element), "value")!.set!.call(element, value);
    element.dispatchEvent(new Event(element instanceof HTMLSelectElement ? "change" : "input", { bubbles: true }));
  });
