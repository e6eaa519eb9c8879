// A month calendar of pipeline schedules, with the runs created each day.
import { useState } from "react";
import { describeCron, firesOn, monthGrid, parseCron } from "./cron";
import { timeMillis, type PipelineSchedule } from "./publishRules";
import { runClass } from "../monitor/monitorRules";

export interface RecentRun {
  run_id?: string;
  id?: string;
  pipeline_id?: string;
  status?: string;
  created_at?: string | number;
}

const DOW = ["Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"];
const sameDay = (a: Date, b: Date) => a.getFullYear() === b.getFullYear() && a.getMonth() === b.getMonth() && a.getDate() === b.getDate();

interface Props {
  schedules: PipelineSchedule[];
  runs: RecentRun[];
  onTick: () => void;
  onOpen: (pipelineId: string) => void;
  today?: Date;
}

export function SchedulesView({ schedules, runs, onTick, onOpen, today = new Date() }: Props) {
  const [month, setMonth] = useState({ y: today.getFullYear(), m: today.getMonth() });
  if (!schedules.length) {
    return (
      <div className="empty-state">
        <strong>No pipeline schedules configured</strong>
        <p className="muted small">Add a cron to any pipeline's spec (Wrangle stage) to see it fire here.</p>
      </div>
    );
  }
  const parsed = schedules.map((s) => ({ s, fields: parseCron(s.cron) }));
  const runDays = runs.map((r) => ({ day: new Date(timeMillis(r.created_at) ?? NaN), kind: runClass(r.status) }));
  const shift = (d: number) => setMonth(({ y, m }) => ({ y: m + d < 0 ? y - 1 : m + d > 11 ? y + 1 : y, m: (m + d + 12) % 12 }));
  return (
    <div className="schedules-view">
      <div className="row">
        <button type="button" onClick={() => shift(-1)}>Previous month</button>
        <button type="button" onClick={() => setMonth({ y: today.getFullYear(), m: today.getMonth() })}>Today</button>
        <button type="button" onClick={() => shift(1)}>Next month</button>
        <h3 className="grow">{new Date(month.y, month.m, 1).toLocaleString("en-US", { month: "long", year: "numeric" })}</h3>
        <button type="button" onClick={onTick}>Tick scheduler</button>
      </div>
      <div className="calendar" role="grid" aria-label="Schedule calendar">
        {DOW.map((d) => <div key={d} className="dow" role="columnheader">{d}</div>)}
        {monthGrid(month.y, month.m).map((day, i) => {
          if (!day) return <div key={i} className="day empty" role="gridcell" />;
          const due = parsed.filter((p) => p.fields && firesOn(p.fields, day)).map((p) => p.s);
          // A check mark only for the runs that succeeded; a failed or blocked run is not one.
          const ran = runDays.filter((d) => sameDay(d.day, day));
          const count = (kind: string) => ran.filter((d) => d.kind === kind).length;
          const [ok, bad, other] = [count("ok"), count("bad"), count("other")];
          return (
            <div key={i} className={`day${sameDay(day, today) ? " today" : ""}`} role="gridcell" aria-label={day.toDateString()}>
              <span>{day.getDate()}</span>
              {ok > 0 && <span className="small ok">{ok} ✓</span>}
              {bad > 0 && <span className="small bad">{bad} ✗</span>}
              {other > 0 && <span className="small muted">{other} other</span>}
              {due.slice(0, 3).map((s) => (
                <button key={s.pipelineId} type="button" title={`${s.name} · ${describeCron(s.cron)}`} onClick={() => onOpen(s.pipelineId)}>{s.name}</button>
              ))}
              {due.length > 3 && <span className="small muted">+{due.length - 3} more</span>}
            </div>
          );
        })}
      </div>
    </div>
  );
}
