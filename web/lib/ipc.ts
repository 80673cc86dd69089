// The page's bridge: one client per document, on the transport the page was loaded with.
import { BridgeClient, type EventHandler, type Transport, type Unlisten } from './bridge';
import { withPageToken } from './pageToken';
import { windowForPath } from './routes';
import { absentTransport, desktopTransport, socketTransport } from './transports';

export type { Unlisten, EventHandler };

function pickTransport(): Transport {
  const win = window as unknown as { webkit?: { messageHandlers?: { quorvel?: { postMessage(m: string): unknown } } } };
  const handler = win.webkit?.messageHandlers?.quorvel;
  if (handler) return desktopTransport(win, handler);
  const { protocol, host, pathname } = window.location;
  if (protocol === 'http:' || protocol === 'https:') {
    const label = windowForPath(pathname) ?? 'main';
    const scheme = protocol === 'https:' ? 'wss:' : 'ws:';
    return socketTransport(withPageToken(`${scheme}//${host}/__bridge?label=${encodeURIComponent(label)}`));
  }
  return absentTransport();
}

let client: BridgeClient | null = null;

function bridge(): BridgeClient {
  client ??= new BridgeClient(pickTransport());
  return client;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return bridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Promise<Unlisten> {
  return bridge().listen<T>(event, handler);
}

export function emit(event: string, payload: unknown = null): Promise<void> {
  return bridge().emit(event, payload);
}

/** Tells the desktop shell that the page's first content is on screen (it then loads the hidden windows' pages). */
export function reportDrawn(): void {
  bridge().drawn();
}

/** Tells the desktop shell the colour of the page's background (painted before the page draws). */
export function reportBackground(color: string): void {
  bridge().background(color);
}
