// Work that may wait (drawing what is out of view) done a short slice per frame, so the task
// a keystroke starts stays small and keys typed meanwhile are not held up behind it.
import { afterNextFrame } from './rowStaging';

/** The main-thread time one slice may take before it yields to the next frame. */
export const SLICE_BUDGET_MS = 4;
/** The wait for a frame before the next slice runs anyway (a window that gets no frames). */
const NO_FRAME_CAP_MS = 250;

export interface FrameSlices {
  /** Queues `job` under `key`, replacing a job still queued there (which keeps its place). */
  add(key: object, job: () => void): void;
  /** Runs the job queued under `key` now; answers whether there was one. */
  flush(key: object): boolean;
  /** Forgets the job queued under `key`. */
  drop(key: object): void;
  /** How many jobs wait. */
  readonly pending: number;
}

export function frameSlices(
  schedule: (fn: () => void) => void = (fn) => afterNextFrame(fn, NO_FRAME_CAP_MS),
  now: () => number = () => performance.now(),
  budgetMs = SLICE_BUDGET_MS,
): FrameSlices {
  const jobs = new Map<object, () => void>();
  let scheduled = false;

  const slice = () => {
    scheduled = false;
    const start = now();
    // At least one job a slice, so the queue always drains.
    for (const [key, job] of jobs) {
      jobs.delete(key);
      job();
      if (now() - start >= budgetMs) break;
    }
    arm();
  };

  const arm = () => {
    if (scheduled || jobs.size === 0) return;
    scheduled = true;
    schedule(slice);
  };

  return {
    add(key, job) {
      jobs.set(key, job);
      arm();
    },
    flush(key) {
      const job = jobs.get(key);
      if (!job) return false;
      jobs.delete(key);
      job();
      return true;
    },
    drop(key) {
      jobs.delete(key);
    },
    get pending() {
      return jobs.size;
    },
  };
}
