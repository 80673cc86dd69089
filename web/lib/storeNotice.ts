// What the pages say about the store: read-only (and why), and copies waiting in memory to
// be saved (and why). The native side sends it with get_store_status and store-status-changed.

export interface StoreStatus {
  readOnly: string | null;
  waiting: number;
  dropped: number;
  reason: string;
}

const copies = (n: number) => (n === 1 ? '1 copy' : `${n} copies`);

/** Reads a status payload; null when it is not one. */
export function asStoreStatus(value: unknown): StoreStatus | null {
  if (typeof value !== 'object' || value === null) return null;
  const v = value as Record<string, unknown>;
  const count = (x: unknown) => (typeof x === 'number' && Number.isFinite(x) && x > 0 ? Math.floor(x) : 0);
  return {
    readOnly: typeof v.readOnly === 'string' ? v.readOnly : null,
    waiting: count(v.waiting),
    dropped: count(v.dropped),
    reason: typeof v.reason === 'string' ? v.reason : '',
  };
}

/** The notice's lines; none when all is well. */
export function storeNoticeLines(status: StoreStatus | null): string[] {
  if (!status) return [];
  const lines: string[] = [];
  if (status.readOnly !== null) lines.push(`The history is read-only: ${status.readOnly}. New copies are not saved.`);
  if (status.waiting > 0) {
    const why = status.reason ? `: ${status.reason}` : '';
    lines.push(`${copies(status.waiting)} waiting to be saved${why}.`);
  }
  if (status.dropped > 0) lines.push(`${copies(status.dropped)} could not be kept while waiting.`);
  return lines;
}
