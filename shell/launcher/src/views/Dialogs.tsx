import { Check, Folder, RefreshCw, ShieldCheck } from 'lucide-react';
import { useEffect, useId, useState, type FormEvent, type ReactNode } from 'react';
import { Button } from '../components/Button';
import { Dialog } from '../components/Dialog';
import { Disclosure } from '../components/Disclosure';
import { Select } from '../components/Select';
import { isBusy, validityProblem, versionRows, type ValidityProblem } from '../logic';
import {
  CATALOGUE_SUBTITLE,
  CLIENT_ID_PLACEHOLDER,
  JAVA_LABEL,
  JAVA_PATH_PLACEHOLDER,
  SEARCH_PLACEHOLDER,
  T,
  registrationHelp,
  tr,
  validityText,
} from '../texts';
import type { LauncherOps } from '../controller';
import type { Settings } from '../types';
// The limits that the desktop checks too: one table for both.
import LIMITS from '../settingsLimits.json';
import { ErrorBox } from './MainView';
import { ProgressPanel } from './ProgressPanel';

export function VersionsDialog({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const locked = isBusy(state) || state.gameSession !== null;
  const selected = state.settings?.selectedVersion ?? '';
  const rows = versionRows(state.installed, state.catalogue, state.search);
  return (
    <Dialog
      open={state.dialog === 'versions'}
      onClose={ops.closeDialog}
      size="lg"
      title={tr(l, T.versionsTitle)}
      description={tr(l, T.versionsDescription)}
    >
      <ErrorBox ops={ops} inline />
      <div className="vmk-versions-toolbar">
        <input
          type="search"
          className="vmk-input"
          aria-label={tr(l, T.searchVersion)}
          placeholder={SEARCH_PLACEHOLDER}
          value={state.search}
          onChange={(e) => ops.setSearch(e.target.value)}
        />
        <Button
          variant="outline"
          size="icon"
          aria-label={tr(l, T.refreshVersions)}
          disabled={isBusy(state)}
          onClick={() => void ops.runAction('versions')}
        >
          <RefreshCw aria-hidden="true" className="h-4 w-4" />
        </Button>
      </div>
      <ul className="vmk-version-list">
        {rows.map((row) => (
          <li key={row.id} className="vmk-version-row" data-version={row.id}>
            <div className="vmk-version-name">
              <strong>{row.id}</strong>
              <span>{row.installed ? tr(l, T.filesDownloaded) : CATALOGUE_SUBTITLE}</span>
            </div>
            <div className="vmk-version-actions">
              {row.installed ? (
                <>
                  <Button
                    variant="accent"
                    size="sm"
                    disabled={locked}
                    aria-label={row.id === selected ? tr(l, T.use) : undefined}
                    onClick={() => ops.selectVersion(row.id)}
                  >
                    {row.id === selected ? <Check aria-hidden="true" className="h-4 w-4" /> : tr(l, T.use)}
                  </Button>
                  <Button variant="ghost" size="sm" disabled={locked} onClick={() => ops.startVersionTask('verify', row.id)}>
                    {tr(l, T.verify)}
                  </Button>
                  <Button
                    variant="ghost"
                    size="sm"
                    disabled={locked}
                    onClick={() => void ops.runAction('remove', { version_id: row.id })}
                  >
                    {tr(l, T.remove)}
                  </Button>
                </>
              ) : null}
              <Button
                variant="outline"
                size="sm"
                disabled={locked}
                onClick={() =>
                  row.installed
                    ? void ops.runAction('install', { version_id: row.id })
                    : ops.startVersionTask('install', row.id)
                }
              >
                {tr(l, row.installed ? T.repair : T.install)}
              </Button>
            </div>
          </li>
        ))}
      </ul>
      <p className="vmk-note">{tr(l, T.versionsNote)}</p>
    </Dialog>
  );
}

function numberValue(raw: string): number {
  if (raw === '') return 0;
  const n = Number(raw);
  return Number.isFinite(n) ? n : 0;
}

type NumberField = 'minMemoryMb' | 'maxMemoryMb' | 'width' | 'height';

// A text field named by its label alone: a label around the field would also
// put the field's value or placeholder into the name that WebKit gives a
// screen reader, which then says it twice.
function TextField({
  name,
  label,
  labelClassName,
  value,
  placeholder,
  onValue,
}: {
  name: string;
  label: ReactNode;
  labelClassName?: string;
  value: string;
  placeholder?: string;
  onValue: (value: string) => void;
}) {
  const inputId = useId();
  return (
    <div className="vmk-field">
      <label htmlFor={inputId} className={labelClassName}>
        {label}
      </label>
      <input
        id={inputId}
        className="vmk-input"
        type="text"
        name={name}
        placeholder={placeholder}
        value={value}
        onChange={(e) => onValue(e.target.value)}
      />
    </div>
  );
}

// A number field with the document's constraints and the page's own
// message in place of the engine's bubble (which speaks English only).
function NumberInput({
  name,
  label,
  value,
  min,
  max,
  step,
  problem,
  onValue,
}: {
  name: NumberField;
  label: string;
  value: number;
  min: number;
  max?: number;
  step?: number;
  problem: string;
  onValue: (n: number) => void;
}) {
  const inputId = useId();
  const messageId = useId();
  // The label holds the field's name only (see TextField): the message is its
  // description, read once after the name.
  return (
    <div className="vmk-field">
      <label htmlFor={inputId}>{label}</label>
      <input
        id={inputId}
        className="vmk-input vmk-number"
        type="number"
        name={name}
        min={min}
        max={max}
        step={step}
        value={value}
        aria-invalid={problem !== '' || undefined}
        aria-describedby={problem !== '' ? messageId : undefined}
        onChange={(e) => onValue(numberValue(e.target.value))}
      />
      {problem !== '' ? (
        <span id={messageId} className="vmk-field-error">
          {problem}
        </span>
      ) : null}
    </div>
  );
}

export function SettingsDialog({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const s = state.editedSettings;
  const [problems, setProblems] = useState<Partial<Record<NumberField, ValidityProblem>>>({});
  const open = state.dialog === 'settings';
  useEffect(() => {
    if (open) setProblems({});
  }, [open]);
  const set = (edit: Partial<Settings>) => ops.editSettings((cur) => ({ ...cur, ...edit }));
  const setNumber = (name: NumberField, n: number) => {
    setProblems((p) => ({ ...p, [name]: undefined }));
    set({ [name]: n });
  };
  const onSubmit = (e: FormEvent<HTMLFormElement>) => {
    e.preventDefault();
    const form = e.currentTarget;
    const found: Partial<Record<NumberField, ValidityProblem>> = {};
    let first: HTMLInputElement | null = null;
    for (const el of Array.from(form.elements)) {
      if (!(el instanceof HTMLInputElement) || el.type !== 'number' || el.validity.valid) continue;
      found[el.name as NumberField] = validityProblem(el);
      first ??= el;
    }
    setProblems(found);
    if (first) {
      first.focus();
      return;
    }
    void ops.runAction('configure', { settings: state.editedSettings });
  };
  const javaKnown = s?.javaPath ? state.javas.some((j) => j.path === s.javaPath) : true;
  const problem = (name: NumberField) => {
    const p = problems[name];
    return p ? validityText(l, p) : '';
  };
  return (
    <Dialog open={open} onClose={ops.closeDialog} size="lg" title={tr(l, T.settings)}>
      <ErrorBox ops={ops} inline />
      {s ? (
        // The page checks the fields itself (noValidate): the engine's own
        // bubble would show an English text over a Spanish page.
        <form className="vmk-form" noValidate onSubmit={onSubmit}>
          <div className="vmk-form-grid">
            <NumberInput
              name="minMemoryMb"
              label={tr(l, T.minRam)}
              value={s.minMemoryMb}
              min={LIMITS.minMemoryMb.min}
              step={256}
              problem={problem('minMemoryMb')}
              onValue={(n) => setNumber('minMemoryMb', n)}
            />
            <NumberInput
              name="maxMemoryMb"
              label={tr(l, T.maxRam)}
              value={s.maxMemoryMb}
              min={s.minMemoryMb}
              max={LIMITS.maxMemoryMb.max}
              step={256}
              problem={problem('maxMemoryMb')}
              onValue={(n) => setNumber('maxMemoryMb', n)}
            />
          </div>
          <div className="vmk-field">
            <span id="java-label">{JAVA_LABEL}</span>
            <Select
              name="javaSelect"
              className="vmk-input"
              labelledBy="java-label"
              value={s.javaPath ?? ''}
              onChange={(v) => set({ javaPath: v === '' ? null : v })}
              options={[
                { value: '', label: tr(l, T.javaAutomatic) },
                ...state.javas.map((j) => ({ value: j.path, label: `Java ${j.majorVersion} · ${j.vendor} · ${j.path}` })),
                ...(!javaKnown && s.javaPath ? [{ value: s.javaPath, label: s.javaPath }] : []),
              ]}
            />
          </div>
          <TextField
            name="javaPath"
            label={tr(l, T.customJavaPath)}
            placeholder={JAVA_PATH_PLACEHOLDER}
            value={s.javaPath ?? ''}
            onValue={(v) => set({ javaPath: v === '' ? null : v })}
          />
          <div className="vmk-form-grid">
            <NumberInput
              name="width"
              label={tr(l, T.width)}
              value={s.width}
              min={LIMITS.width.min}
              max={LIMITS.width.max}
              problem={problem('width')}
              onValue={(n) => setNumber('width', n)}
            />
            <NumberInput
              name="height"
              label={tr(l, T.height)}
              value={s.height}
              min={LIMITS.height.min}
              max={LIMITS.height.max}
              problem={problem('height')}
              onValue={(n) => setNumber('height', n)}
            />
          </div>
          <label className="vmk-check">
            <input
              className="vmk-checkbox"
              type="checkbox"
              name="fullscreen"
              checked={s.fullscreen}
              onChange={(e) => set({ fullscreen: e.target.checked })}
            />
            <span>{tr(l, T.fullscreen)}</span>
          </label>
          <TextField
            name="gameDir"
            label={
              <>
                <Folder aria-hidden="true" className="h-3.5 w-3.5" />
                {tr(l, T.gameDir)}
              </>
            }
            labelClassName="vmk-field-icon"
            value={s.gameDir}
            onValue={(v) => set({ gameDir: v })}
          />
          <p className="vmk-note">{tr(l, T.gameDirHint)}</p>
          <div className="vmk-form-actions">
            <Button
              type="submit"
              loading={state.busyAction === 'configure'}
              disabled={isBusy(state) || state.gameSession !== null}
            >
              {tr(l, T.saveSettings)}
            </Button>
          </div>
        </form>
      ) : null}
    </Dialog>
  );
}

export function AccountDialog({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const busy = isBusy(state);
  const clientId = state.editedSettings?.clientId ?? '';
  return (
    <Dialog
      open={state.dialog === 'account'}
      onClose={ops.closeDialog}
      size="md"
      title={tr(l, T.accountTitle)}
      description={tr(l, T.accountDescription)}
    >
      <ErrorBox ops={ops} inline />
      <div className="vmk-account">
        <ShieldCheck aria-hidden="true" className="vmk-account-icon h-10 w-10" />
        {state.account ? (
          <>
            <p className="vmk-account-name">{state.account.name}</p>
            <p className="vmk-account-uuid">{state.account.uuid}</p>
            <Button variant="outline" disabled={busy} onClick={() => void ops.runAction('logout')}>
              {tr(l, T.disconnect)}
            </Button>
          </>
        ) : (
          <>
            <p className="vmk-note">{tr(l, T.accountIntro)}</p>
            <TextField
              name="clientId"
              label={tr(l, T.clientIdLabel)}
              placeholder={CLIENT_ID_PLACEHOLDER}
              value={clientId}
              onValue={(v) => {
                const value = v.trim();
                ops.editSettings((cur) => ({ ...cur, clientId: value }));
              }}
            />
            <p className="vmk-note vmk-help">{registrationHelp(l)}</p>
            <Button disabled={busy || clientId === ''} onClick={() => void ops.connectAccount()}>
              {tr(l, T.connectMicrosoft)}
            </Button>
          </>
        )}
      </div>
    </Dialog>
  );
}

export function DownloadsDialog({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  return (
    <Dialog open={state.dialog === 'downloads'} onClose={ops.closeDialog} size="lg" title={tr(l, T.downloadsTitle)}>
      <ErrorBox ops={ops} inline />
      <ProgressPanel state={state} onCancel={ops.cancel} heading="h3" />
      <Disclosure className="vmk-diagnostics" label={tr(l, T.engineDiagnostics)}>
        <Button variant="ghost" size="sm" disabled={isBusy(state)} onClick={() => void ops.runAction('diagnostics')}>
          {tr(l, T.refreshLog)}
        </Button>
        {/* Focusable so that a keyboard can reach and scroll a long log. */}
        <pre className="vmk-log" tabIndex={0} role="region" aria-label={tr(l, T.engineDiagnostics)}>
          {state.logs.join('\n')}
        </pre>
      </Disclosure>
    </Dialog>
  );
}
