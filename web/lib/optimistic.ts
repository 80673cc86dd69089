// Optimistic switches: the new value shows at once and is set back when the command fails.

export interface OptimisticToggle<T> {
  /** The value before the change. */
  from: T;
  /** The value shown at once and sent. */
  to: T;
  /** Puts a value on screen. */
  apply(value: T): void;
  /** Sends the value to the native side. */
  commit(value: T): Promise<unknown>;
  /** Console prefix of the failure line. */
  failure: string;
}

/** Answers true when the command succeeded; on failure the old value is back and logged. */
export async function toggleOptimistically<T>({ from, to, apply, commit, failure }: OptimisticToggle<T>): Promise<boolean> {
  apply(to);
  try {
    await commit(to);
    return true;
  } catch (error) {
    apply(from);
    console.error(failure, error);
    return false;
  }
}
