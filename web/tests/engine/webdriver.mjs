// A small W3C WebDriver client over raw HTTP, with a time limit on every request, and the
// key names the harness accepts in chords ("Control+Shift+b", "Escape", "ArrowDown").
import http from 'node:http';

export class WebDriverError extends Error {
  constructor(message, { status, error } = {}) {
    super(message);
    this.status = status;
    this.error = error;
  }
}

export class TimeLimit extends Error {}

/** One request to the driver on 127.0.0.1:`port`; answers the "value" of the reply. */
export function request(port, method, path, body, { timeout = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const data = body === undefined ? undefined : JSON.stringify(body);
    const req = http.request(
      {
        host: '127.0.0.1',
        port,
        method,
        path,
        headers: data ? { 'Content-Type': 'application/json', 'Content-Length': Buffer.byteLength(data) } : {},
      },
      (res) => {
        const chunks = [];
        res.on('data', (c) => chunks.push(c));
        res.on('end', () => {
          clearTimeout(timer);
          const text = Buffer.concat(chunks).toString();
          let parsed;
          try {
            parsed = JSON.parse(text);
          } catch {
            reject(new WebDriverError(`${method} ${path}: answer is not JSON: ${text.slice(0, 200)}`));
            return;
          }
          const value = parsed?.value;
          if (res.statusCode >= 400) {
            reject(new WebDriverError(`${method} ${path}: ${value?.error}: ${value?.message}`, {
              status: res.statusCode,
              error: value?.error,
            }));
          } else {
            resolve(value);
          }
        });
      },
    );
    const timer = setTimeout(() => {
      req.destroy();
      reject(new TimeLimit(`${method} ${path}: no answer within ${timeout} ms`));
    }, timeout);
    req.on('error', (e) => {
      clearTimeout(timer);
      reject(e);
    });
    if (data) req.write(data);
    req.end();
  });
}

const MODIFIERS = {
  control: '\uE009',
  ctrl: '\uE009',
  shift: '\uE008',
  alt: '\uE00A',
  meta: '\uE03D',
  super: '\uE03D',
};

const NAMED = {
  enter: '\uE007',
  return: '\uE007',
  escape: '\uE00C',
  esc: '\uE00C',
  tab: '\uE004',
  backspace: '\uE003',
  delete: '\uE017',
  space: ' ',
  plus: '+',
  arrowleft: '\uE012',
  arrowup: '\uE013',
  arrowright: '\uE014',
  arrowdown: '\uE015',
  home: '\uE011',
  end: '\uE010',
  pageup: '\uE00E',
  pagedown: '\uE00F',
};
for (let i = 1; i <= 12; i++) NAMED[`f${i}`] = String.fromCharCode(0xe031 + i - 1);

function keyValue(name) {
  const lower = name.toLowerCase();
  if (lower in MODIFIERS) return MODIFIERS[lower];
  if (lower in NAMED) return NAMED[lower];
  if ([...name].length === 1) return name;
  throw new Error(`unknown key name "${name}"`);
}

/**
 * Key actions for a list of chords: "Control+Shift+b" presses the modifiers in order, the
 * key, then lets them go in reverse; a name alone ("Escape", "a") is one press; a longer
 * text that is no key name ("hello") types its characters one by one.
 */
export function keyActions(chords) {
  const actions = [];
  for (const chord of chords) {
    const parts = chord.length > 1 && chord.includes('+') ? chord.split('+') : [chord];
    if (parts.length === 1 && [...chord].length > 1 && !(chord.toLowerCase() in NAMED) && !(chord.toLowerCase() in MODIFIERS)) {
      for (const c of chord) actions.push({ type: 'keyDown', value: c }, { type: 'keyUp', value: c });
      continue;
    }
    const values = parts.map((p) => keyValue(p));
    for (const v of values) actions.push({ type: 'keyDown', value: v });
    for (const v of [...values].reverse()) actions.push({ type: 'keyUp', value: v });
  }
  return actions;
}
