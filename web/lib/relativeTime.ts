// Age of a clip from the database's UTC time stamp ("2024-01-01 12:00:00").

// One formatter for every date (toLocaleDateString builds a new one per call, which costs
// tens of ms over a 2,000-row list).
let dateFormat: Intl.DateTimeFormat | null = null;

export function relativeTime(createdAt: string, now: number = Date.now()): string {
  const at = new Date(`${createdAt}Z`);
  const s = Math.floor((now - at.getTime()) / 1000);
  if (s < 60) return 'just now';
  if (s < 3600) return `${Math.floor(s / 60)}m ago`;
  if (s < 86400) return `${Math.floor(s / 3600)}h ago`;
  dateFormat ??= new Intl.DateTimeFormat();
  return dateFormat.format(at);
}
