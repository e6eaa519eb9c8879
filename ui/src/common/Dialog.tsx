// The frame every modal dialog shares: the backdrop, a titled box, Escape to close, focus moved in
// on open, kept inside while open and given back on close, and the actions row.
import { useEffect, useId, useRef, useState, type FormEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from "react";
import "./forms.css";

export interface DialogProps {
  title: ReactNode;
  // The accessible name where it is not the title's own text.
  label?: string;
  // Classes beside "dialog" on the box.
  className?: string;
  backdrop?: string;
  // Called on Escape, by the close button, and with closeOnBackdrop by a press on the backdrop.
  // Without it Escape does nothing.
  onClose?: () => void;
  closeOnBackdrop?: boolean;
  closeButton?: { text: string; label?: string; className?: string };
  // Buttons beside the title, and a line under it.
  tools?: ReactNode;
  subtitle?: ReactNode;
  headClassName?: string;
  actions?: ReactNode;
  // Makes the box a form.
  onSubmit?: (e: FormEvent<HTMLFormElement>) => void;
  children?: ReactNode;
}

const FOCUSABLE = 'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"]), [contenteditable="true"]';

export function Dialog(props: DialogProps) {
  const { title, label, className, backdrop = "dialog-backdrop", onClose, closeOnBackdrop, closeButton, tools, subtitle, headClassName = "dialog-head", actions, onSubmit, children } = props;
  const box = useRef<HTMLDivElement & HTMLFormElement>(null);
  const headingId = useId();
  // Read while rendering, before a field inside can take focus by itself (autoFocus).
  const [opener] = useState(() => document.activeElement);

  useEffect(() => {
    if (box.current && !box.current.contains(document.activeElement)) box.current.focus();
    return () => {
      if (opener instanceof HTMLElement && opener.isConnected && opener !== document.body) opener.focus();
    };
  }, [opener]);

  const onKeyDown = (e: KeyboardEvent) => {
    // A field that gives Escape its own meaning marks it handled; an inner dialog closes alone.
    if (e.key === "Escape" && onClose && !e.defaultPrevented) {
      e.preventDefault();
      e.stopPropagation();
      onClose();
    } else if (e.key === "Tab" && box.current && !e.defaultPrevented) {
      const items = [...box.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
      const first = items[0];
      const last = items[items.length - 1];
      const at = document.activeElement;
      if (!first) e.preventDefault();
      else if (e.shiftKey && (at === first || at === box.current)) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && at === last) {
        e.preventDefault();
        first.focus();
      }
    }
  };
  const onBackdrop = (e: MouseEvent) => {
    if (closeOnBackdrop && onClose && e.target === e.currentTarget) onClose();
  };

  const heading = <h2 id={headingId}>{title}</h2>;
  const hasHead = subtitle || tools || (closeButton && onClose);
  const boxProps = {
    ref: box,
    className: className ? `dialog ${className}` : "dialog",
    role: "dialog",
    "aria-modal": true,
    "aria-label": label ?? (typeof title === "string" ? title : undefined),
    "aria-labelledby": label || typeof title === "string" ? undefined : headingId,
    tabIndex: -1,
    onKeyDown,
  };
  const content = (
    <>
      {hasHead ? (
        <header className={headClassName}>
          {subtitle ? <div>{heading}{subtitle}</div> : heading}
          {tools}
          {closeButton && onClose && (
            <button type="button" className={closeButton.className} aria-label={closeButton.label} onClick={onClose}>{closeButton.text}</button>
          )}
        </header>
      ) : (
        heading
      )}
      {children}
      {actions && <div className="dialog-actions">{actions}</div>}
    </>
  );
  return (
    <div className={backdrop} onMouseDown={onBackdrop}>
      {onSubmit ? <form {...boxProps} onSubmit={onSubmit}>{content}</form> : <div {...boxProps}>{content}</div>}
    </div>
  );
}
