// Which desktop the page runs on, for the title bar: macOS draws its own window buttons at the
// top left, so the page leaves room for them and draws none of its own.
export function isMacPlatform(nav: { platform?: string; userAgent?: string } | undefined = typeof navigator === "undefined" ? undefined : navigator): boolean {
  if (!nav) return false;
  return /mac/i.test(nav.platform ?? "") || /Macintosh|Mac OS X/.test(nav.userAgent ?? "");
}
