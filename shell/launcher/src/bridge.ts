// The page's only way to the native side: the desktop bridge's `invoke`, its
// callbacks, and the event service's listen and unlisten operations.

interface DesktopBridge {
  invoke(command: string, args?: unknown): Promise<unknown>;
  registerCallback(fn: (message: unknown) => void): number;
  releaseCallback(id: number): void;
}

declare global {
  interface Window {
    __DESKTOP_BRIDGE__?: DesktopBridge;
    __VESSMARK_LAUNCHER_APPEARANCE__?: unknown;
  }
}

export const ENGINE_COMMAND = 'launcher_engine';
export const LISTEN_COMMAND = 'plugin:event|listen';
export const UNLISTEN_COMMAND = 'plugin:event|unlisten';
export const EVENT_TARGET = { kind: 'Webview', label: 'vessmark-client' } as const;
export const BRIDGE_MISSING = 'Desktop bridge unavailable';

function bridge(): DesktopBridge | null {
  const b = window.__DESKTOP_BRIDGE__;
  return b && typeof b.invoke === 'function' ? b : null;
}

export function engineRequest<T = unknown>(action: string, fields: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.invoke(ENGINE_COMMAND, { request: { action, ...fields } }) as Promise<T>;
  } catch (e) {
    return Promise.reject(e);
  }
}

export type Unsubscribe = () => void;

export async function listenEvent(name: string, handler: (payload: unknown) => void): Promise<Unsubscribe> {
  const b = bridge();
  if (!b) throw BRIDGE_MISSING;
  const callbackId = b.registerCallback((message) => {
    handler(message !== null && typeof message === 'object' ? (message as { payload?: unknown }).payload : undefined);
  });
  let eventId: unknown;
  try {
    eventId = await b.invoke(LISTEN_COMMAND, { event: name, target: EVENT_TARGET, handler: callbackId });
  } catch (e) {
    b.releaseCallback(callbackId);
    throw e;
  }
  return () => {
    void Promise.resolve()
      .then(() => b.invoke(UNLISTEN_COMMAND, { event: name, eventId }))
      .catch(() => undefined);
    b.releaseCallback(callbackId);
  };
}
