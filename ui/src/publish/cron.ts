// The calendar's reading of cron: five fields, comma lists of stars, numbers, ranges and steps.
// It only places schedules on days; the back-end scheduler starts the runs.

const RANGES: [number, number][] = [
  [0, 59],
  [0, 23],
  [1, 31],
  [1, 12],
  [0, 6],
];

export interface CronFields {
  minutes: Set<number>;
  hours: Set<number>;
  days: Set<number>;
  months: Set<number>;
  weekdays: Set<number>;
}

const NUMBER = /^\d+$/;

function readItem(item: string, [lo, hi]: [number, number], into: Set<number>): boolean {
  const [range, stepText, extra] = item.split("/");
  if (extra !== undefined) return false;
  let step = 1;
  if (stepText !== undefined) {
    if (!NUMBER.test(stepText) || Number(stepText) < 1) return false;
    step = Number(stepText);
  }
  let from: number;
  let to: number;
  if (range === "*") [from, to] = [lo, hi];
  else if (NUMBER.test(range)) {
    from = Number(range);
    // A single number with a step runs to the end of the range.
    to = stepText !== undefined ? hi : from;
  } else {
    const m = /^(\d+)-(\d+)$/.exec(range);
    if (!m) return false;
    [from, to] = [Number(m[1]), Number(m[2])];
  }
  for (let v = from; v <= to; v += step) if (v >= lo && v <= hi) into.add(v);
  return true;
}

export function parseCron(cron: string): CronFields | null {
  const fields = cron.trim().split(/\s+/);
  if (fields.length !== 5) return null;
  const sets = fields.map((f, i) => {
    const s = new Set<number>();
    return f.split(",").every((item) => readItem(item, RANGES[i], s)) ? s : null;
  });
  if (sets.some((s) => s === null)) return null;
  const [minutes, hours, days, months, weekdays] = sets as Set<number>[];
  return { minutes, hours, days, months, weekdays };
}

// Day of month and day of week must both match.
export function firesOn(fields: CronFields, day: Date): boolean {
  return fields.minutes.size > 0 && fields.hours.size > 0 && fields.days.has(day.getDate()) && fields.months.has(day.getMonth() + 1) && fields.weekdays.has(day.getDay());
}

export function describeCron(cron: string): string {
  const c = cron.trim();
  const f = c.split(/\s+/);
  if (c === "0 * * * *") return "Hourly";
  if (c === "0 0 * * *") return "Daily midnight";
  if (f.length === 5 && f[0] === "0" && NUMBER.test(f[1]) && f[2] === "*" && f[3] === "*" && f[4] === "*") return `Daily at ${f[1].padStart(2, "0")}:00`;
  if (f.length === 5 && f[4] !== "*" && f[2] === "*" && f[3] === "*") return `Weekly (dow ${f[4]})`;
  return c;
}

// The days of a month view: weeks from Sunday, with the days of the neighbouring months as null.
export function monthGrid(year: number, month: number): (Date | null)[] {
  const first = new Date(year, month, 1);
  const days = new Date(year, month + 1, 0).getDate();
  const cells: (Date | null)[] = Array(first.getDay()).fill(null);
  for (let d = 1; d <= days; d++) cells.push(new Date(year, month, d));
  while (cells.length % 7) cells.push(null);
  return cells;
}

export function scheduledDays(cron: string, year: number, month: number): number[] {
  const fields = parseCron(cron);
  if (!fields) return [];
  return monthGrid(year, month).filter((d): d is Date => d !== null && firesOn(fields, d)).map((d) => d.getDate());
}
