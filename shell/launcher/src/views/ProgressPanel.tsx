import { useId } from 'react';
import { X } from 'lucide-react';
import { Button } from '../components/Button';
import { cancelVisible, isBusy, progressCounts, progressTitle } from '../logic';
import { PRODUCT_NAME, T, tr } from '../texts';
import type { LauncherPageState } from '../types';

// `heading`: the level of the panel's title in the document around it (the
// hero's overlay sits under the page's h1, the Downloads dialog under its h2).
export function ProgressPanel({
  state,
  onCancel,
  heading,
}: {
  state: LauncherPageState;
  onCancel: () => void;
  heading: 'h2' | 'h3';
}) {
  const Title = heading;
  const titleId = useId();
  const { locale, progress } = state;
  const busy = isBusy(state);
  const total = progress && typeof progress.total === 'number' && progress.total > 0 ? progress.total : 0;
  return (
    // Focusable by script: the focus goes to the panel when its cancel button,
    // which had it, goes.
    <div className="vmk-progress" role="status" aria-live="polite" tabIndex={-1}>
      <img className="vmk-progress-logo" src="logo.png" alt={PRODUCT_NAME} width={60} height={60} />
      <Title id={titleId} className="vmk-progress-title">{progressTitle(state)}</Title>
      {busy ? (
        total > 0 ? (
          <progress className="vmk-progress-bar" aria-labelledby={titleId} max={total} value={Math.min(Number(progress!.done) || 0, total)} />
        ) : (
          <progress className="vmk-progress-bar" aria-labelledby={titleId} />
        )
      ) : null}
      {progress ? <p className="vmk-progress-counts">{progressCounts(locale, progress)}</p> : null}
      {cancelVisible(state) ? (
        <Button variant="outline" size="sm" className="vmk-progress-cancel" onClick={onCancel}>
          <X aria-hidden="true" className="h-4 w-4" />
          {tr(locale, T.cancelPreparation)}
        </Button>
      ) : null}
      {state.successText ? <p className="vmk-progress-success">{state.successText}</p> : null}
    </div>
  );
}
