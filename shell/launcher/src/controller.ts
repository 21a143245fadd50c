// The launcher page's behaviour: the start sequence, the sessions poll,
// `runAction` and the handlers of the native events and keys. The view reads
// the state through `useLauncher` and acts only through the operations here.
import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { engineRequest, listenEvent, type Unsubscribe } from './bridge';
import {
  appendLog,
  errorFromRejection,
  firstSession,
  gameExitError,
  parseAppearance,
} from './logic';
import { T, repairNeededText, tr } from './texts';
import { useTheme } from './theme';
import {
  initialPageState,
  type CatalogueEntry,
  type DialogName,
  type LauncherPageState,
  type ProgressInfo,
  type PublicSession,
  type Settings,
} from './types';

export const POLL_INTERVAL_MS = 4000;
export const APPEARANCE_EVENT = 'launcher:appearance';

type Patch = Partial<LauncherPageState> | ((s: LauncherPageState) => Partial<LauncherPageState>);

export interface LauncherOps {
  state: LauncherPageState;
  runAction: (action: string, fields?: Record<string, unknown>) => Promise<unknown>;
  selectVersion: (id: string) => void;
  openSettings: () => void;
  openDialog: (dialog: DialogName) => void;
  closeDialog: () => void;
  setSearch: (search: string) => void;
  editSettings: (edit: (s: Settings) => Settings) => void;
  connectAccount: () => Promise<void>;
  startVersionTask: (action: 'install' | 'verify', versionId: string) => void;
  cancel: () => void;
  dismissError: () => void;
}

function versionsOf(reply: unknown): CatalogueEntry[] {
  const list = reply !== null && typeof reply === 'object' ? (reply as { versions?: unknown }).versions : undefined;
  return Array.isArray(list) ? (list as CatalogueEntry[]) : [];
}

function listOf<T>(reply: unknown): T[] {
  return Array.isArray(reply) ? (reply as T[]) : [];
}

export function useLauncher(): LauncherOps {
  const { setTheme } = useTheme();
  const [state, setState] = useState<LauncherPageState>(initialPageState);
  const stateRef = useRef(state);
  stateRef.current = state;
  const mounted = useRef(true);
  const actionRunning = useRef(false);
  // The native side runs one long operation at a time and answers any other
  // with BUSY, so the poll stays quiet while the start sequence or an action
  // has a request out.
  const startRunning = useRef(true);
  // A failed engine status was seen, and (after it) a sign that an engine
  // answers again: a "ready" status or an answered sessions poll.
  const engineDown = useRef(false);
  const engineIsBack = useRef(false);
  const recoverRef = useRef<() => void>(() => undefined);

  const patch = useCallback((p: Patch) => {
    if (!mounted.current) return;
    setState((s) => {
      const next = { ...s, ...(typeof p === 'function' ? p(s) : p) };
      stateRef.current = next;
      return next;
    });
  }, []);

  const refreshInstalled = useCallback(async () => {
    const reply = await engineRequest('installed');
    patch({ installed: listOf<string>(reply) });
  }, [patch]);

  // 1. Appearance handed over by the native side.
  useEffect(() => {
    const apply = (detail: unknown) => {
      const a = parseAppearance(detail);
      if (!a || !mounted.current) return;
      patch({ locale: a.locale });
      setTheme(a.theme);
      document.documentElement.lang = a.locale;
    };
    const onAppearance = (e: Event) => apply((e as CustomEvent).detail);
    window.addEventListener(APPEARANCE_EVENT, onAppearance);
    if (window.__VESSMARK_LAUNCHER_APPEARANCE__ !== undefined && window.__VESSMARK_LAUNCHER_APPEARANCE__ !== null) {
      apply(window.__VESSMARK_LAUNCHER_APPEARANCE__);
    }
    return () => window.removeEventListener(APPEARANCE_EVENT, onAppearance);
  }, [patch, setTheme]);

  // 2. Start sequence, then the sessions poll.
  useEffect(() => {
    mounted.current = true;
    const subscriptions: Unsubscribe[] = [];
    let alive = true;
    const keep = (unsubscribe: Unsubscribe) => {
      if (alive) subscriptions.push(unsubscribe);
      else unsubscribe();
    };

    const onEngineEvent = (payload: unknown) => {
      if (!alive || payload === null || typeof payload !== 'object') return;
      const { event, data } = payload as { event?: unknown; data?: unknown };
      const d = (data !== null && typeof data === 'object' ? data : {}) as Record<string, unknown>;
      if (event === 'progress') {
        patch({ progress: d as unknown as ProgressInfo });
      } else if (event === 'game.ready') {
        patch((s) => (s.gameSession ? { gameSession: { ...s.gameSession, ready: true } } : {}));
      } else if (event === 'game.exit') {
        patch(d.crashed === true ? { gameSession: null, failedAction: 'play', error: gameExitError(d) } : { gameSession: null });
      }
    };
    const onStderr = (payload: unknown) => {
      if (!alive || payload === null || typeof payload !== 'object') return;
      const line = (payload as { line?: unknown }).line;
      patch((s) => ({ logs: appendLog(s.logs, typeof line === 'string' ? line : String(line ?? '')) }));
    };
    const onStatus = (payload: unknown) => {
      if (!alive || payload === null || typeof payload !== 'object') return;
      const { state: engineState, message } = payload as { state?: unknown; message?: unknown };
      if (engineState === 'ready') {
        engineBack();
        return;
      }
      if (engineState !== 'failed') return;
      engineDown.current = true;
      engineIsBack.current = false;
      patch({
        ready: false,
        gameSession: null,
        error: { code: 'ENGINE_DOWN', message: typeof message === 'string' ? message : 'Engine stopped' },
      });
    };

    // The settings, the installed list, the stored account and the
    // catalogue: at mount, and again once an engine that went down is back
    // (the sessions poll starts a new one), so that the page follows it
    // without a reload.
    const load = async () => {
      startRunning.current = true;
      try {
        const boot = (await engineRequest('bootstrap')) as { settings: Settings; account: PublicSession | null };
        if (!alive) return;
        patch((s) => ({
          settings: boot.settings,
          editedSettings: boot.settings,
          account: boot.account ?? null,
          // The engine answers again: its failure is over.
          error: s.error?.code === 'ENGINE_DOWN' ? null : s.error,
        }));
        await refreshInstalled();
        if (!alive) return;
        const restore = (boot.settings?.clientId ?? '') !== '' && !boot.account;
        // The restore holds the engine's one long operation (up to two
        // minutes): the controls show it as busy meanwhile.
        patch({ ready: true, busyAction: restore ? 'restore' : '' });
        if (restore) {
          try {
            const restored = await engineRequest('restore');
            if (alive) patch({ account: (restored as PublicSession | null) ?? null });
          } catch (e) {
            if (alive) patch({ error: errorFromRejection(e) });
          }
          if (alive) patch({ busyAction: '' });
        }
        const versions = await engineRequest('versions');
        if (alive) patch({ catalogue: versionsOf(versions) });
      } catch (e) {
        if (alive) patch({ error: errorFromRejection(e) });
      } finally {
        startRunning.current = false;
        if (alive) patch({ busyAction: '' });
      }
    };

    // The engine is back after a failure: load again once nothing else has
    // a request out (an action's request is what may have started it).
    const recover = () => {
      if (!alive || !engineDown.current || !engineIsBack.current) return;
      if (actionRunning.current || startRunning.current) return;
      engineDown.current = false;
      engineIsBack.current = false;
      patch({ busyAction: 'bootstrap' });
      void load();
    };
    const engineBack = () => {
      if (!engineDown.current) return;
      engineIsBack.current = true;
      recover();
    };
    recoverRef.current = recover;

    const start = async () => {
      try {
        keep(await listenEvent('sidecar://event', onEngineEvent));
        keep(await listenEvent('sidecar://stderr', onStderr));
        keep(await listenEvent('sidecar://status', onStatus));
      } catch (e) {
        startRunning.current = false;
        if (alive) patch({ error: errorFromRejection(e), busyAction: '' });
        return;
      }
      await load();
    };
    void start();

    const poll = window.setInterval(() => {
      if (actionRunning.current || startRunning.current) return;
      engineRequest('sessions').then(
        (reply) => {
          if (!alive) return;
          patch({ gameSession: firstSession(reply) });
          // An answer proves an engine runs again.
          engineBack();
        },
        () => undefined,
      );
    }, POLL_INTERVAL_MS);

    return () => {
      alive = false;
      mounted.current = false;
      recoverRef.current = () => undefined;
      window.clearInterval(poll);
      for (const unsubscribe of subscriptions.splice(0)) unsubscribe();
    };
  }, [patch, refreshInstalled]);

  // 3. Fullscreen keys.
  useEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      if (e.repeat || e.defaultPrevented) return;
      const toggle = e.key === 'F11' || (e.metaKey && e.ctrlKey && (e.key === 'f' || e.key === 'F'));
      if (toggle) {
        e.preventDefault();
        engineRequest('toggle_fullscreen').catch(() => undefined);
      } else if (e.key === 'Escape' && !document.querySelector('[role="dialog"]')) {
        e.preventDefault();
        engineRequest('exit_fullscreen').catch(() => undefined);
      }
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  const runAction = useCallback(
    async (action: string, fields: Record<string, unknown> = {}): Promise<unknown> => {
      if (actionRunning.current) return undefined;
      actionRunning.current = true;
      patch({ failedAction: '', busyAction: action, error: null, successText: '', progress: null });
      try {
        const reply = await engineRequest(action, fields);
        if (action === 'install' || action === 'remove' || action === 'verify') await refreshInstalled();
        const locale = stateRef.current.locale;
        if (action === 'verify') {
          const issues = reply !== null && typeof reply === 'object' ? (reply as { issues?: unknown }).issues : undefined;
          const n = Array.isArray(issues) ? issues.length : 0;
          patch({ successText: n > 0 ? repairNeededText(locale, n) : tr(locale, T.integrityVerified) });
        } else if (action === 'install') {
          patch({ successText: tr(locale, T.installCompleted) });
        } else if (action === 'configure') {
          patch({ settings: reply as Settings, editedSettings: reply as Settings });
          await refreshInstalled();
        } else if (action === 'login' || action === 'restore') {
          patch({ account: (reply as PublicSession | null) ?? null });
        } else if (action === 'logout') {
          patch({ account: null });
        } else if (action === 'play') {
          const sessions = await engineRequest('sessions');
          patch({ gameSession: firstSession(sessions) });
        } else if (action === 'diagnostics') {
          const logs = reply !== null && typeof reply === 'object' ? (reply as { logs?: unknown }).logs : undefined;
          patch({ logs: listOf<string>(logs) });
        } else if (action === 'versions') {
          patch({ catalogue: versionsOf(reply) });
        }
        return reply;
      } catch (e) {
        patch({ failedAction: action, error: errorFromRejection(e) });
        return undefined;
      } finally {
        actionRunning.current = false;
        patch({ busyAction: '' });
        recoverRef.current();
      }
    },
    [patch, refreshInstalled],
  );

  const selectVersion = useCallback(
    (id: string) => {
      const settings = stateRef.current.settings;
      if (!settings) return;
      void runAction('configure', { settings: { ...settings, selectedVersion: id } });
    },
    [runAction],
  );

  const openSettings = useCallback(() => {
    patch((s) => ({ editedSettings: s.settings, dialog: 'settings' }));
    engineRequest('java').then(
      (reply) => patch({ javas: listOf(reply) }),
      () => undefined,
    );
  }, [patch]);

  const ops = useMemo(() => {
    const connectAccount = async () => {
      const reply = await runAction('configure', { settings: stateRef.current.editedSettings });
      if (reply === undefined) return;
      patch({ dialog: 'downloads' });
      await runAction('login');
    };
    return {
      // The account dialog edits the Client ID of `editedSettings`: it starts
      // from the saved settings, not from an edit left in the Settings dialog.
      openDialog: (dialog: DialogName) =>
        patch((s) => (dialog === 'account' ? { dialog, editedSettings: s.settings } : { dialog })),
      closeDialog: () => patch({ dialog: null }),
      setSearch: (search: string) => patch({ search }),
      editSettings: (edit: (s: Settings) => Settings) =>
        patch((s) => (s.editedSettings ? { editedSettings: edit(s.editedSettings) } : {})),
      connectAccount,
      startVersionTask: (action: 'install' | 'verify', versionId: string) => {
        if (actionRunning.current) return;
        patch({ dialog: 'downloads' });
        void runAction(action, { version_id: versionId });
      },
      cancel: () => {
        engineRequest('cancel').catch((e) => patch({ error: errorFromRejection(e) }));
      },
      dismissError: () => {
        const wasReady = stateRef.current.ready;
        patch({ error: null });
        if (!wasReady) window.location.reload();
      },
    };
  }, [patch, runAction]);

  return { state, runAction, selectVersion, openSettings, ...ops };
}
