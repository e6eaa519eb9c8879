// The app:// scheme: the embedded web files, served to the web view from memory.
#pragma once

typedef struct _WebKitWebContext WebKitWebContext;

namespace varnoth::shell {

class AssetTable;

// The policy every page of the app runs under. 'self' does not match app://localhost inside a
// sandboxed (opaque-origin) frame, hence the explicit source.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self' app://localhost; script-src 'self' app://localhost; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' app://localhost; connect-src 'self' app://localhost; "
    "object-src 'none'; base-uri 'none'; form-action 'none'";

// Registers the scheme on the context (before its first load) and marks it secure.
void register_app_scheme(WebKitWebContext* context, const AssetTable& assets);

}  // namespace varnoth::shell
