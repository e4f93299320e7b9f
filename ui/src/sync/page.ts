// The flash page: starts one job for the choice in the address, follows its events, can
// stop it, and on opening shows the last job of its port: one still running, or the
// result of one that ended while the page was away.
import { cancelFlash, errorText, flashEsp32, runningJobs } from '../bridge';
import { startFieldLayer } from '../field/layer';
import { bindJobView, drawJob } from '../job/view';
import { back, type Unmount } from '../navigation';
import { failure } from '../result';
import { syncMarkup } from './markup';
import { canStart, flashRequest, readSyncQuery, summaryText } from './query';
import { syncSession } from './session';

export function mountSync(body: HTMLElement): Unmount {
  const params = readSyncQuery(location.search);
  body.innerHTML = syncMarkup;
  const container = body.querySelector<HTMLElement>('.sync-container')!;
  const start = body.querySelector<HTMLButtonElement>('#start')!;
  const cancel = body.querySelector<HTMLButtonElement>('#cancel')!;
  const view = bindJobView(body.querySelector<HTMLElement>('#job')!);
  // The ids the tests and the end-to-end helpers read.
  view.bar.id = 'bar';
  view.status.id = 'status';
  view.result.id = 'result';
  body.querySelector<HTMLElement>('#summary')!.textContent = summaryText(params);
  body.querySelector<HTMLButtonElement>('#back')!.addEventListener('click', back);

  let left = false;
  let eventSeen = false;
  const session = syncSession();
  const job = session.jobFor(params.port);

  // The start button has the focus on opening and again after each job, so that Enter
  // writes the next board.
  let wasRunning = job.running;
  function render(): void {
    drawJob(view, job);
    start.disabled = !canStart(params, job.running);
    cancel.hidden = !job.running;
    if (wasRunning && !job.running) start.focus();
    wasRunning = job.running;
  }

  const unwatch = session.watch(() => {
    eventSeen = true;
    render();
  });

  start.addEventListener('click', () => {
    if (!canStart(params, job.running)) return;
    job.start();
    render();
    // Success changes nothing here: the end of the job comes from flash-complete.
    flashEsp32(flashRequest(params)).catch((error) => {
      if (left) return;
      job.end(failure(errorText(error)));
      render();
    });
  });
  cancel.addEventListener('click', () => {
    cancelFlash().catch((error) => console.error(`cancel_flash failed: ${errorText(error)}`));
  });

  // A job of this port still running from an earlier visit. Events that came before the
  // answer are newer than its progress; a result among them means the job has ended.
  runningJobs().then(
    (jobs) => {
      const mine = jobs.find((running) => running.kind === 'single' && running.port === params.port);
      if (left || !mine || job.running || job.result !== null) return;
      if (eventSeen) job.running = true;
      else job.resume(mine.progress, mine.values);
      render();
    },
    (error) => console.error(`running_jobs failed: ${errorText(error)}`),
  );

  const stopField = startFieldLayer(container);
  render();
  start.focus();

  return () => {
    left = true;
    stopField();
    unwatch();
  };
}
