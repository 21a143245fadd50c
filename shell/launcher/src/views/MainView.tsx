import { ArrowRight, Download, Gamepad2, Play, Settings as SettingsIcon, ShieldCheck, User } from 'lucide-react';
import { useEffect, useRef } from 'react';
import { Button } from '../components/Button';
import { Disclosure } from '../components/Disclosure';
import { Select } from '../components/Select';
import { errorTitle, isBusy, playEnabled, playLabel, statusText } from '../logic';
import {
  BRAND_MARK,
  COMPONENT_VERSION,
  EDITION_LINE,
  ENGLISH_ERROR_LINE,
  EYEBROW,
  OPTION_PREFIX,
  PRODUCT_NAME,
  T,
  tr,
} from '../texts';
import type { LauncherOps } from '../controller';
import { ProgressPanel } from './ProgressPanel';

export function Header({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const busy = isBusy(state);
  return (
    <header className="vmk-header">
      <div className="vmk-brand">
        <img className="vmk-logo" src="logo.png" alt="" width={38} height={38} />
        {/* Paragraphs, not bare spans: WebKit's accessibility tree leaves
            out the text of spans directly in these boxes. */}
        <div className="vmk-brand-text">
          <p className="vmk-title">{PRODUCT_NAME}</p>
          <p className="vmk-edition">
            {EDITION_LINE}
            <span className="vmk-dim">{COMPONENT_VERSION}</span>
          </p>
        </div>
      </div>
      <nav className="vmk-nav" aria-label={PRODUCT_NAME}>
        <Button variant="ghost" size="sm" disabled={busy} onClick={() => ops.openDialog('versions')}>
          <Gamepad2 aria-hidden="true" className="h-4 w-4" />
          <span className="vmk-nav-label">{tr(l, T.versions)}</span>
        </Button>
        <Button variant="ghost" size="sm" aria-label={tr(l, T.downloads)} onClick={() => ops.openDialog('downloads')}>
          <Download aria-hidden="true" className="h-4 w-4" />
          <span className="vmk-nav-label">{tr(l, T.downloads)}</span>
        </Button>
        <Button variant="ghost" size="sm" aria-label={tr(l, T.settings)} disabled={busy} onClick={ops.openSettings}>
          <SettingsIcon aria-hidden="true" className="h-4 w-4" />
          <span className="vmk-nav-label">{tr(l, T.settings)}</span>
        </Button>
        <Button variant="ghost" size="sm" aria-label={tr(l, T.account)} disabled={busy} onClick={() => ops.openDialog('account')}>
          <User aria-hidden="true" className="h-4 w-4" />
          <span className="vmk-nav-label">{state.account ? state.account.name : tr(l, T.account)}</span>
          {state.account ? <ShieldCheck aria-hidden="true" className="vmk-linked h-3.5 w-3.5" /> : null}
        </Button>
      </nav>
    </header>
  );
}

export function Hero({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const busy = isBusy(state);
  return (
    <section className="vmk-hero" aria-label={tr(l, T.heroLabel)}>
      <div className="vmk-hero-art" aria-hidden="true" />
      <div className="vmk-hero-copy">
        <p className="vmk-eyebrow">
          <span className="vmk-dot" aria-hidden="true" />
          {EYEBROW}
        </p>
        <h1 className="vmk-heading">
          {tr(l, T.heroLine1)}
          <br />
          <span className="vmk-brand-text-colour">{tr(l, T.heroLine2)}</span>
        </h1>
        <p className="vmk-hero-paragraph">{tr(l, T.heroParagraph)}</p>
        <Button variant="ghost" className="vmk-hero-button" disabled={busy} onClick={() => ops.openDialog('versions')}>
          {tr(l, T.chooseVersion)}
          <ArrowRight aria-hidden="true" className="h-4 w-4" />
        </Button>
      </div>
      {busy && state.busyAction !== 'bootstrap' ? (
        <div className="vmk-hero-overlay">
          <ProgressPanel state={state} onCancel={ops.cancel} heading="h2" />
        </div>
      ) : null}
    </section>
  );
}

export function Dock({ ops }: { ops: LauncherOps }) {
  const { state } = ops;
  const l = state.locale;
  const busy = isBusy(state);
  const selected = state.settings?.selectedVersion ?? '';
  return (
    <section className="vmk-dock">
      <div className="vmk-dock-profile">
        <span className="vmk-dock-label" id="profile-label">
          {tr(l, T.dockLabel)}
        </span>
        <Select
          id="profile"
          className="vmk-dock-select"
          labelledBy="profile-label"
          value={selected}
          disabled={busy || state.gameSession !== null}
          onChange={ops.selectVersion}
          options={[
            { value: '', label: tr(l, T.selectVersion) },
            ...state.installed.map((id) => ({ value: id, label: OPTION_PREFIX + id })),
          ]}
        />
      </div>
      <Button
        size="lg"
        className="vmk-play"
        disabled={!playEnabled(state)}
        onClick={() => void ops.runAction('play', { version_id: selected })}
      >
        <Play aria-hidden="true" className="h-5 w-5 fill-current" />
        {playLabel(state)}
      </Button>
    </section>
  );
}

export function StatusLine({ ops }: { ops: LauncherOps }) {
  return (
    <footer className="vmk-status">
      <p className="vmk-status-text">{statusText(ops.state)}</p>
      <p className="vmk-brand-mark">{BRAND_MARK}</p>
    </footer>
  );
}

// After the status line, or with `inline` inside the open dialog (which
// leaves the page behind it inert), so that the failure is seen and announced
// where the player is. Where the page is taller than its view the box is
// scrolled into it when it appears.
export function ErrorBox({ ops, inline = false }: { ops: LauncherOps; inline?: boolean }) {
  const { state } = ops;
  const error = state.error;
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (error) box.current?.scrollIntoView({ block: 'nearest' });
  }, [error]);
  if (!error) return null;
  const l = state.locale;
  const message = l === 'en' ? ENGLISH_ERROR_LINE : String(error.message ?? '');
  return (
    <div ref={box} className={inline ? 'vmk-error vmk-error-inline' : 'vmk-error'} role="alert">
      <div className="vmk-error-head">
        <strong className="vmk-error-title">{errorTitle(l, error)}</strong>
        <Button variant="ghost" size="sm" onClick={ops.dismissError}>
          {tr(l, state.ready ? T.close : T.retry)}
        </Button>
      </div>
      <p className="vmk-error-message">{message}</p>
      {error.code === 'XBOX_AUTH_FAILED' ? <p className="vmk-error-message">{tr(l, T.xboxExplanation)}</p> : null}
      <Disclosure className="vmk-error-details" label={tr(l, T.technicalDetails)}>
        <pre>{JSON.stringify(error, null, 2)}</pre>
      </Disclosure>
    </div>
  );
}
