// A value that follows a fast-changing source through one step per drawn frame: every push
// keeps only the latest value, and that value is applied once the frame after the first push
// has been drawn. A burst of pushes costs one apply, and the frame that shows the source's own
// change (a typed key in its field) never waits for the work the apply starts.
import { afterNextFrame } from './rowStaging';

export interface FrameCoalescer<T> {
  /** Records `value` as the latest; schedules an apply unless one is already pending. */
  push(value: T): void;
}

/** The wait for a frame before applying anyway (a window that gets no frames). */
const NO_FRAME_CAP_MS = 1000;

export function frameCoalescer<T>(
  apply: (value: T) => void,
  schedule: (fn: () => void) => void = (fn) => afterNextFrame(fn, NO_FRAME_CAP_MS),
): FrameCoalescer<T> {
  let pending = false;
  let latest: T;
  return {
    push(value: T) {
      latest = value;
      if (pending) return;
      pending = true;
      schedule(() => {
        pending = false;
        apply(latest);
      });
    },
  };
}
