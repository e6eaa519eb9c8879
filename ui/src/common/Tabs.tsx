// A row of tabs; the caller keeps which one is open.
export function Tabs<T extends string>({ tabs, value, onChange, label }: { tabs: readonly (readonly [T, string])[]; value: T; onChange: (id: T) => void; label: string }) {
  return (
    <div className="tabs" role="tablist" aria-label={label}>
      {tabs.map(([id, text]) => (
        <button key={id} type="button" role="tab" aria-selected={value === id} className={`tab ${value === id ? "on" : ""}`} onClick={() => onChange(id)}>
          {text}
        </button>
      ))}
    </div>
  );
}
