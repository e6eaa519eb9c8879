// "Welcome to Varnoth": a first walk through an empty workspace — who you are, a first
// connection, a first question.
import { useEffect, useState } from "react";
import { invoke } from "../bridge";
import { Dialog } from "../common/Dialog";
import { useAction } from "../common/useAction";
import { useIdentity } from "../identity/IdentityContext";
import { writeText } from "../prefs/storage";
import { ONBOARDING_DISMISSED_KEY, ONBOARDING_STEPS, profileCalls } from "./onboarding";

export default function OnboardingDialog({ tablesMounted, onConnect, onAsk, onClose }: { tablesMounted: number; onConnect: () => void; onAsk: () => void; onClose: () => void }) {
  const { identity, activeWorkspace, refresh } = useIdentity();
  const [step, setStep] = useState(0);
  const [form, setForm] = useState({ displayName: identity.displayName ?? "", email: identity.email ?? "", workspaceName: activeWorkspace?.name ?? "" });
  const { error, run } = useAction();

  // Once tables are mounted, the Connect step is done.
  useEffect(() => {
    if (step === 2 && tablesMounted > 0) setStep(3);
  }, [step, tablesMounted]);

  const dismiss = () => {
    writeText(ONBOARDING_DISMISSED_KEY, "1");
    onClose();
  };
  const saveProfile = () =>
    run(async () => {
      const calls = profileCalls(form, activeWorkspace);
      for (const [name, args] of calls) await invoke(name, args);
      if (calls.length) await refresh();
      setStep(2);
    });
  const field = (key: keyof typeof form, label: string, type = "text") => (
    <label>
      {label}
      <input type={type} value={form[key]} onChange={(e) => setForm((f) => ({ ...f, [key]: e.target.value }))} />
    </label>
  );

  return (
    <Dialog
      title="Welcome to Varnoth"
      className="onboarding form-area"
      actions={
        <>
          <button type="button" className="ghost" onClick={dismiss}>Don't show again</button>
          {step > 0 && step < 4 && <button type="button" onClick={() => setStep(step - 1)}>Back</button>}
          {step === 1 ? (
            <button type="button" className="primary" onClick={() => void saveProfile()}>Save &amp; continue</button>
          ) : step < 4 ? (
            <button type="button" onClick={() => setStep(step + 1)}>{step === 0 ? "Get started" : "Next"}</button>
          ) : (
            <button type="button" className="primary" onClick={dismiss}>Finish</button>
          )}
        </>
      }
    >
      <ol className="wizard-steps">
        {ONBOARDING_STEPS.map((s, i) => <li key={s} className={i === step ? "current" : ""} aria-current={i === step ? "step" : undefined}>{s}</li>)}
      </ol>
      {step === 0 && <p>Connect a source, ask a question in plain words, and read the SQL, the rows and a chart. This takes a minute.</p>}
      {step === 1 && (
        <div className="wizard-fields">
          {field("displayName", "Display name")}
          {field("email", "E-mail", "email")}
          {field("workspaceName", "Workspace name")}
        </div>
      )}
      {step === 2 && (
        <div>
          <p>Connect a database, a bucket or a local folder. This step finishes by itself once tables are mounted.</p>
          <button type="button" className="primary" onClick={onConnect}>Connect a data source</button>
        </div>
      )}
      {step === 3 && (
        <div>
          <p>Ask a question about your data; the answer shows its SQL, the rows and a chart.</p>
          <button type="button" className="primary" onClick={onAsk}>Open Ask</button>
        </div>
      )}
      {step === 4 && <p>You're set. Sources, Ask and Settings are in the rail on the left.</p>}
      {error && <p className="error-text" role="alert">{error}</p>}
    </Dialog>
  );
}
