// Test and Connect of the quick connection dialog. Secrets go from the form to the back end
// only when typed: a stored secret with nothing retyped is used where it lives, by registering
// the profile and activating it. Both install the engine, so both tell the frame; only Connect
// makes the connection the user's (its profile key, the schema reveal). Every step names the
// dialog's workspace, and once the dialog is closed no further step is sent.
import type { Invoke } from "../ask/queryJob";
import { errorText } from "../bridge";
import { activateProfile, installEngine, NotSent, type InstallAsk } from "./activeConnection";
import { inWorkspace } from "./connectionList";
import { noteProfilesChanged } from "./profileChanges";
import { quickProfileKey, withoutUserinfo } from "./profileKeys";
import { configureCall, connectionLabel, formError, publicConfig, typedSecrets, type QuickForm, type QuickSecrets } from "./quickForm";

// What `load_connection_credentials` tells of a stored secret: only that it exists and its fields.
export interface StoredSecret {
  stored: boolean;
  fields: string[];
}

export interface ConnectOptions {
  invoke: Invoke;
  remember: boolean;
  stored: StoredSecret | null;
  workspaceId: string | null;
  profileLabel?: string | null;
  // True once the dialog is closed.
  cancelled?: () => boolean;
}

export interface Connected {
  profileKey: string;
  tables: number;
  message: string;
}

function tableCount(answer: unknown): number {
  if (Array.isArray(answer)) return answer.length;
  const tables = (answer as { tables?: unknown[] } | null)?.tables;
  return Array.isArray(tables) ? tables.length : 0;
}

function goOn(o: ConnectOptions): void {
  if (o.cancelled?.()) throw new NotSent();
}

const URL_USERINFO = "restUrlUserinfo";
export const URL_USERINFO_KEPT = "Its user and token are kept in the OS keychain; type them in the URL to replace them.";
// Typed secrets replace the stored secret whole, and the page never holds the URL's user and token,
// so a connection built or saved from them would lose those.
export const URL_USERINFO_RETYPE = "This URL's user and token are kept in the OS keychain, and typed secrets replace what is stored: type the URL with its user and token again to change another secret.";

// A REST URL typed without user and token, for a profile whose stored secret holds them: the page
// never keeps them, so a URL without them keeps the stored ones rather than clearing them.
export const keepsStoredUserinfo = (f: QuickForm, stored: StoredSecret | null): boolean =>
  f.provider === "rest_json" && !!stored?.stored && stored.fields.includes(URL_USERINFO) && withoutUserinfo(f.restUrl) === f.restUrl;

function registeredConfig(f: QuickForm, o: ConnectOptions): Record<string, unknown> {
  const config = publicConfig(f);
  if (!keepsStoredUserinfo(f, o.stored)) return config;
  const named = Array.isArray(config.keychainSecrets) ? (config.keychainSecrets as unknown[]) : [];
  return { ...config, keychainSecrets: named.includes(URL_USERINFO) ? named : [...named, URL_USERINFO] };
}

async function register(f: QuickForm, key: string, hasSecret: boolean, o: ConnectOptions): Promise<void> {
  if (!o.workspaceId) return;
  await o.invoke("register_connection_profile", {
    workspaceId: o.workspaceId,
    profileKey: key,
    label: o.profileLabel || connectionLabel(f),
    provider: f.provider,
    publicConfigJson: JSON.stringify(registeredConfig(f, o)),
    hasSecret,
  });
}

const usesStoredSecret = (f: QuickForm, s: QuickSecrets, o: ConnectOptions) => !!o.stored?.stored && Object.keys(typedSecrets(f, s)).length === 0;

// Builds the engine, by the stored secret or by the typed one; gives the table count.
async function open(f: QuickForm, s: QuickSecrets, o: ConnectOptions, connecting: boolean): Promise<number> {
  const problem = formError(f);
  if (problem) throw new Error(problem);
  if (keepsStoredUserinfo(f, o.stored) && Object.keys(typedSecrets(f, s)).length > 0) throw new Error(URL_USERINFO_RETYPE);
  const key = quickProfileKey(f);
  const label = o.profileLabel || connectionLabel(f);
  const ask: InstallAsk = { workspaceId: o.workspaceId, cancelled: o.cancelled };
  if (usesStoredSecret(f, s, o)) {
    // The activation reads the profile, so the form's settings are registered first, in its turn.
    return tableCount(await activateProfile(o.invoke, key, label, connecting, { ...ask, before: () => register(f, key, true, o) }));
  }
  const [command, args] = configureCall(f, s);
  return tableCount(await installEngine(o.invoke, command, args, { via: "configure", profileKey: connecting ? key : null, label }, connecting, ask));
}

export async function testConnection(f: QuickForm, s: QuickSecrets, o: ConnectOptions): Promise<string> {
  const tables = await open(f, s, o, false);
  return `Connection works — ${tables} table${tables === 1 ? "" : "s"} discovered. Click Connect to save.`;
}

export async function connect(f: QuickForm, s: QuickSecrets, o: ConnectOptions): Promise<Connected> {
  const tables = await open(f, s, o, true);
  const key = quickProfileKey(f);
  const typed = typedSecrets(f, s);
  let note = "";
  let hasSecret = usesStoredSecret(f, s, o);
  goOn(o);
  try {
    if (!o.remember) {
      await o.invoke("delete_connection_credentials", inWorkspace(o.workspaceId, { profileKey: key }));
      hasSecret = false;
    } else if (Object.keys(typed).length > 0) {
      await o.invoke("save_connection_credentials", inWorkspace(o.workspaceId, { profileKey: key, secretPayload: JSON.stringify(typed) }));
      hasSecret = true;
    }
  } catch (error) {
    console.warn("[connect] keychain:", errorText(error));
    note = " Connected, but keychain storage was unavailable.";
  }
  // The stored-secret road registered the profile already, before activating it.
  goOn(o);
  if (!usesStoredSecret(f, s, o) || !hasSecret) await register(f, key, hasSecret, o);
  goOn(o);
  if (o.workspaceId) await o.invoke("touch_connection_profile", { profileKey: key, workspaceId: o.workspaceId });
  noteProfilesChanged();
  return { profileKey: key, tables, message: `Connected Successfully!${note}` };
}
