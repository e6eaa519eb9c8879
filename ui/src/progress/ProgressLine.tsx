import { useStore } from "../common/useStore";
import { progressLine } from "./taskProgress";

export function ProgressLineBar() {
  const progress = useStore(progressLine);
  if (!progress) return null;
  return (
    <div className={`progress-line ${progress.status}`} role="status">
      <span className="progress-bar" aria-hidden />
      <strong>{progress.phase}</strong>
      <span className="muted">{progress.step}</span>
    </div>
  );
}
