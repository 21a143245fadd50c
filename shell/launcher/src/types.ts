import type { Locale } from './texts';

export interface Settings {
  gameDir: string;
  javaPath: string | null;
  selectedVersion: string;
  minMemoryMb: number;
  maxMemoryMb: number;
  width: number;
  height: number;
  fullscreen: boolean;
  clientId: string;
}

export interface PublicSession {
  name: string;
  uuid: string;
  expiresAt?: number;
}

export interface CatalogueEntry {
  id: string;
}

export interface JavaRuntime {
  path: string;
  majorVersion: number;
  vendor: string;
}

export interface GameSession {
  pid: number;
  ready: boolean;
}

export interface ProgressInfo {
  phase: string;
  done: number;
  total?: number;
  bytesDone?: number;
}

export interface PageError {
  code?: string;
  message: string;
  details?: unknown;
  [key: string]: unknown;
}

export type DialogName = 'versions' | 'settings' | 'account' | 'downloads';

export interface LauncherPageState {
  locale: Locale;
  settings: Settings | null;
  editedSettings: Settings | null;
  account: PublicSession | null;
  catalogue: CatalogueEntry[];
  installed: string[];
  javas: JavaRuntime[];
  gameSession: GameSession | null;
  dialog: DialogName | null;
  busyAction: string;
  progress: ProgressInfo | null;
  error: PageError | null;
  failedAction: string;
  successText: string;
  logs: string[];
  search: string;
  ready: boolean;
}

export const initialPageState: LauncherPageState = {
  locale: 'es',
  settings: null,
  editedSettings: null,
  account: null,
  catalogue: [],
  installed: [],
  javas: [],
  gameSession: null,
  dialog: null,
  busyAction: 'bootstrap',
  progress: null,
  error: null,
  failedAction: '',
  successText: '',
  logs: [],
  search: '',
  ready: false,
};

export interface Appearance {
  locale: Locale;
  theme: 'dark' | 'light';
}
