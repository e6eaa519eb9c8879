import { useEffect, useState } from "react";
import { notifications, type Notice } from "./notificationQueue";

export function Notifications() {
  const [shown, setShown] = useState<Notice | null>(notifications.current);
  useEffect(() => notifications.subscribe(setShown), []);
  if (!shown) return null;
  return (
    <div className={`toast ${shown.severity}`} role={shown.severity === "error" ? "alert" : "status"}>
      <span>{shown.text}</span>
      <button className="ghost small" aria-label="Close" onClick={() => notifications.close(shown.id)}>✕</button>
    </div>
  );
}
