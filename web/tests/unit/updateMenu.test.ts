import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { UpdateMenu, progressPercent, updateLabel, updateLook, type UpdateView } from '../../lib/updateMenu';

const OFFER = { version: '2.3.0', currentVersion: '2.2.0', notes: null };

/** The label is read from what the menu last reported, as the page shows it. */
function menu(answers: Record<string, () => unknown>) {
  const call = vi.fn(async (cmd: string) => answers[cmd]?.());
  let shown: UpdateView = { state: 'idle', update: null, percent: null, error: '' };
  const m = new UpdateMenu(call, (view) => (shown = view));
  return { m, call, label: () => updateLabel(shown) };
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('update item', () => {
  it('a check that finds nothing says up to date for 3 s, then offers a check again', async () => {
    const { m, label } = menu({ check_app_update: () => null });
    const pending = m.press();
    expect(label()).toBe('Checking for Updates…');
    expect(m.busy).toBe(true);
    await pending;
    expect(label()).toBe('Quorvel is up to date');
    expect(updateLook(m.state)).toEqual({ icon: 'check', tone: 'green' });
    vi.advanceTimersByTime(2999);
    expect(m.state).toBe('current');
    vi.advanceTimersByTime(1);
    expect(label()).toBe('Check for Updates');
  });

  it('a check that finds an update offers it; the next press installs', async () => {
    const { m, call, label } = menu({ check_app_update: () => OFFER, install_app_update: () => new Promise(() => {}) });
    await m.press();
    expect(label()).toBe('Update to v2.3.0');
    void m.press();
    expect(call).toHaveBeenLastCalledWith('install_app_update');
    expect(label()).toBe('Downloading update…');
  });

  it('a failed check shows its fixed text for 4 s and logs', async () => {
    const { m, label } = menu({
      check_app_update: () => {
        throw 'network down';
      },
    });
    await m.press();
    expect(label()).toBe("Couldn't check for updates");
    expect(updateLook(m.state).tone).toBe('orange');
    expect(console.error).toHaveBeenCalledWith('Update check failed:', 'network down');
    vi.advanceTimersByTime(4000);
    expect(m.state).toBe('idle');
  });

  it.each([
    ['an error text', 'signature verification failed', 'signature verification failed'],
    ['no text', { code: 1 }, 'Update failed. Try again.'],
    ['an empty text', '', 'Update failed. Try again.'],
  ])('an install failing with %s shows it for 5 s, then the offer again', async (_name, error, shown) => {
    const { m, label } = menu({
      install_app_update: () => {
        throw error;
      },
    });
    m.offered(OFFER);
    await m.press();
    expect(label()).toBe(shown);
    vi.advanceTimersByTime(4999);
    expect(label()).toBe(shown);
    vi.advanceTimersByTime(1);
    expect(label()).toBe('Update to v2.3.0');
  });

  it('a timed state ends as available when an update became known meanwhile', async () => {
    const { m } = menu({ check_app_update: () => null });
    await m.press();
    m.pending(OFFER); // refresh: not idle, so the state stays
    expect(m.state).toBe('current');
    vi.advanceTimersByTime(3000);
    expect(m.state).toBe('available');
  });

  it('a new timed state cancels the earlier timer', async () => {
    let fail = false;
    const { m } = menu({
      check_app_update: () => {
        if (fail) throw 'x';
        return null;
      },
    });
    await m.press(); // current, 3 s
    vi.advanceTimersByTime(2000);
    fail = true;
    await m.press(); // error, 4 s from now
    vi.advanceTimersByTime(1500); // the first timer would have fired here
    expect(m.state).toBe('error');
    vi.advanceTimersByTime(2500);
    expect(m.state).toBe('idle');
  });

  it('presses while checking or installing do nothing', async () => {
    const { m, call } = menu({ check_app_update: () => new Promise(() => {}) });
    void m.press();
    void m.press();
    expect(call).toHaveBeenCalledTimes(1);
    m.progress({ downloaded: 1, total: 10 });
    void m.press();
    expect(call).toHaveBeenCalledTimes(1);
  });

  it('install without a known update does nothing', async () => {
    const { m, call } = menu({});
    await m.install();
    expect(call).not.toHaveBeenCalled();
    expect(m.state).toBe('idle');
  });

  it('native events win over a running check', async () => {
    let answer: (v: unknown) => void = () => {};
    const { m, label } = menu({ check_app_update: () => new Promise((r) => (answer = r)) });
    const pending = m.press();
    m.progress({ downloaded: 512, total: 2048 });
    answer(null);
    await pending;
    expect(label()).toBe('Downloading update… 25%');
  });

  it.each([
    [{ downloaded: 512, total: 2048 }, 'Downloading update… 25%'],
    [{ downloaded: 512, total: null }, 'Downloading update…'],
    [{ downloaded: 512, total: 0 }, 'Downloading update…'],
    [{ downloaded: 4096, total: 2048 }, 'Restarting…'],
  ])('progress %j reads %s', (payload, text) => {
    const { m, label } = menu({});
    m.progress(payload);
    expect(m.state).toBe('installing');
    expect(label()).toBe(text);
  });

  it('installed reads Restarting…', () => {
    const { m, label } = menu({});
    m.installed();
    expect(label()).toBe('Restarting…');
    expect(m.percent).toBe(100);
  });

  it('an offer event turns idle and current into available, but not an error', async () => {
    const { m } = menu({
      check_app_update: () => {
        throw 'x';
      },
    });
    m.offered(OFFER);
    expect(m.state).toBe('available');
    const other = menu({ check_app_update: () => Promise.reject('x') }).m;
    await other.press();
    other.offered(OFFER);
    expect(other.state).toBe('error');
    expect(other.update?.version).toBe('2.3.0');
  });

  it('ignores offers without a version', () => {
    const { m } = menu({});
    m.offered(null);
    m.offered({ notes: 'x' });
    m.pending({});
    expect(m.update).toBeNull();
    expect(m.state).toBe('idle');
  });

  it('progressPercent caps at 100 and rounds', () => {
    expect(progressPercent({ downloaded: 1, total: 3 })).toBe(33);
    expect(progressPercent({ downloaded: 2, total: 3 })).toBe(67);
    expect(progressPercent({ downloaded: 9, total: 3 })).toBe(100);
    expect(progressPercent(null)).toBeNull();
  });
});
