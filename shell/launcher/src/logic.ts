// Rules of the launcher page that depend only on its state.
import type { Appearance, GameSession, LauncherPageState, PageError, ProgressInfo } from './types';
import { T, phaseTitle, tr, type Locale } from './texts';

export const MAX_LOG_LINES = 150;

// A rejection that is an object is shown as it came; anything else (a plain
// text such as an access refusal or an argument-decoding error) becomes the
// message of a page error.
export function errorFromRejection(reason: unknown): PageError {
  if (reason !== null && typeof reason === 'object') return reason as PageError;
  return { message: reason === undefined ? '' : String(reason) };
}

export function appendLog(logs: readonly string[], line: string): string[] {
  const kept = logs.length >= MAX_LOG_LINES ? logs.slice(logs.length - (MAX_LOG_LINES - 1)) : logs.slice();
  kept.push(line);
  return kept;
}

export function gameExitError(data: { code?: unknown; error?: unknown }): PageError {
  const what = typeof data.error === 'string' && data.error !== '' ? data.error : 'Minecraft';
  return { code: 'GAME_EXIT', message: `${what} \u00b7 exit ${String(data.code)}` };
}

export function parseAppearance(detail: unknown): Appearance | null {
  if (detail === null || typeof detail !== 'object') return null;
  const d = detail as Record<string, unknown>;
  if (d.locale !== 'es' && d.locale !== 'en') return null;
  if (d.theme !== 'dark' && d.theme !== 'light') return null;
  return { locale: d.locale, theme: d.theme };
}

export function firstSession(reply: unknown): GameSession | null {
  if (Array.isArray(reply) && reply.length > 0) return reply[0] as GameSession;
  return null;
}

export function isBusy(s: LauncherPageState): boolean {
  return s.busyAction !== '';
}

// The selected version, when its files are there: a removed version stays
// in the settings but is no choice of the dock's.
export function selectedInstalled(s: LauncherPageState): boolean {
  const selected = s.settings?.selectedVersion ?? '';
  return selected !== '' && s.installed.includes(selected);
}

export function playEnabled(s: LauncherPageState): boolean {
  return !isBusy(s) && s.gameSession === null && s.ready && s.account !== null && selectedInstalled(s);
}

export function playLabel(s: LauncherPageState): string {
  const l = s.locale;
  if (s.gameSession) return tr(l, s.gameSession.ready ? T.playing : T.starting);
  if (s.busyAction === 'install') return tr(l, T.downloading);
  if (s.busyAction === 'verify') return tr(l, T.verifying);
  if (s.busyAction === 'play') return tr(l, s.progress?.phase === 'launch' ? T.starting : T.preparing);
  if (s.failedAction === 'play') return tr(l, T.retry);
  return tr(l, T.play);
}

export function statusText(s: LauncherPageState): string {
  const l = s.locale;
  if (s.gameSession) {
    return `PID ${s.gameSession.pid} · ${tr(l, s.gameSession.ready ? T.minecraftReady : T.waitingForGame)}`;
  }
  if (s.account) {
    return tr(l, selectedInstalled(s) ? T.localProfile : T.installAndSelect);
  }
  return tr(l, T.connectToPlay);
}

const CANCELLABLE = new Set(['install', 'verify', 'login', 'restore', 'play']);

export function cancelVisible(s: LauncherPageState): boolean {
  return CANCELLABLE.has(s.busyAction) && s.progress?.phase !== 'launch';
}

export function progressTitle(s: LauncherPageState): string {
  const l = s.locale;
  if (s.progress) return phaseTitle(l, String(s.progress.phase));
  if (s.busyAction === 'play') return tr(l, T.preparingMinecraft);
  if (isBusy(s)) return tr(l, T.preparing);
  return tr(l, T.noActiveDownloads);
}

export function progressCounts(locale: Locale, p: ProgressInfo): string {
  const total = typeof p.total === 'number' && p.total > 0 ? String(p.total) : '…';
  let text = `${p.done} / ${total} ${tr(locale, T.filesInStage)}`;
  if (typeof p.bytesDone === 'number' && p.bytesDone !== 0) {
    text += ` · ${(p.bytesDone / 1048576).toFixed(1)} MB`;
  }
  return text;
}

export interface VersionRow {
  id: string;
  installed: boolean;
}

// Installed ids first, in their order, then the catalogue's other ids, kept
// when they contain the search text.
export function versionRows(installed: readonly string[], catalogue: readonly { id: string }[], search: string): VersionRow[] {
  const seen = new Set<string>();
  const rows: VersionRow[] = [];
  for (const id of installed) {
    if (seen.has(id)) continue;
    seen.add(id);
    rows.push({ id, installed: true });
  }
  for (const entry of catalogue) {
    const id = entry?.id;
    if (typeof id !== 'string' || seen.has(id)) continue;
    seen.add(id);
    rows.push({ id, installed: false });
  }
  return rows.filter((r) => r.id.includes(search));
}

export function errorTitle(locale: Locale, e: PageError): string {
  if (e.code === 'XBOX_AUTH_FAILED') return tr(locale, T.xboxTitle);
  if (e.code) return String(e.code);
  return tr(locale, T.errorTitle);
}

// Why a number field of the Settings form refuses its value, from the
// document's own constraint checks.
export type ValidityProblem =
  | { kind: 'number' }
  | { kind: 'whole' }
  | { kind: 'min'; min: string }
  | { kind: 'max'; max: string }
  | { kind: 'step'; min: string; step: string };

export function validityProblem(field: Pick<HTMLInputElement, 'validity' | 'min' | 'max' | 'step'>): ValidityProblem {
  const v = field.validity;
  if (v.badInput || v.valueMissing) return { kind: 'number' };
  if (v.rangeUnderflow) return { kind: 'min', min: field.min };
  if (v.rangeOverflow) return { kind: 'max', max: field.max };
  if (v.stepMismatch) return field.step ? { kind: 'step', min: field.min, step: field.step } : { kind: 'whole' };
  return { kind: 'number' };
}
