// A customer executor's endpoint as the settings give it: a URL, or a bare host that is taken
// over HTTPS. The origin is the base URL; a path makes the whole URL the submit URL.
export interface EndpointParts {
  baseUrl: string;
  submitUrl: string | null;
}

export function readEndpoint(endpoint: string): EndpointParts | null {
  const text = endpoint.trim();
  if (!text) return null;
  const withScheme = /^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`;
  let url: URL;
  try {
    url = new URL(withScheme);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const hasPath = url.pathname !== "/" && url.pathname !== "";
  return { baseUrl: url.origin, submitUrl: hasPath || url.search ? url.href : null };
}
