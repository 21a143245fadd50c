import { IntlProvider } from 'use-intl';
import { useLauncher } from './controller';
import { useFocusKeeper } from './focus';
import { MESSAGES } from './texts';
import { AccountDialog, DownloadsDialog, SettingsDialog, VersionsDialog } from './views/Dialogs';
import { Dock, ErrorBox, Header, Hero, StatusLine } from './views/MainView';

export function LauncherApp() {
  const ops = useLauncher();
  useFocusKeeper();
  const locale = ops.state.locale;
  return (
    <IntlProvider locale={locale} messages={MESSAGES[locale]} timeZone="UTC">
      <div className="vmk-page">
        <Header ops={ops} />
        <main className="vmk-main">
          <Hero ops={ops} />
          <Dock ops={ops} />
          <StatusLine ops={ops} />
          {ops.state.dialog === null ? <ErrorBox ops={ops} /> : null}
        </main>
      </div>
      <VersionsDialog ops={ops} />
      <SettingsDialog ops={ops} />
      <AccountDialog ops={ops} />
      <DownloadsDialog ops={ops} />
    </IntlProvider>
  );
}
