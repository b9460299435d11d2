// Runs inside Chromium or WebKitGTK, served by the real sync server: the 2,000-row 滴答清单 CSV
// read as the import dialog reads a chosen file, and its good rows written by the dialog's own
// import run (bulk actions through the task store, then one sync), without the dialog drawn.
import { runImport } from '../../web/account/import/importRun';
import type { SessionPayload } from '../../web/core/api/auth';
import { parseImportText } from '../../web/core/files';
import { hydrate } from '../../web/core/hydrate/hydrate';
import { useAuthStore } from '../../web/core/stores/authStore';
import { getRepository } from '../../web/core/db/repository';
import { tickTickCsv } from '../../web/e2e/support/importFiles';
import { reportToDriver } from '../support/report';

export interface ImportRunFigures {
  ms: number;
  written: number;
  failed: number;
  progressSteps: number;
  longestGapMs: number;
  left: number;
}

declare global {
  interface Window {
    benchImportRun(session: SessionPayload): Promise<ImportRunFigures>;
  }
}

window.benchImportRun = async (session) => {
  useAuthStore.getState().loginWithTokens(session);
  await hydrate(session.user_id);
  const start = performance.now();
  const preview = parseImportText(tickTickCsv());
  const ticked = new Set(preview.items.filter((item) => !item.error).map((item) => item.key));
  let last = start;
  let longestGapMs = 0;
  let progressSteps = 0;
  const outcome = await runImport(preview.items, ticked, new Set(), () => {
    const now = performance.now();
    longestGapMs = Math.max(longestGapMs, now - last);
    last = now;
    progressSteps += 1;
  });
  const end = performance.now();
  return {
    ms: end - start,
    written: outcome.ok,
    failed: outcome.failed.length,
    progressSteps,
    longestGapMs: Math.max(longestGapMs, end - last),
    left: (await getRepository().pendingRows()).length,
  };
};

// Opened with "#report=<session>" (in WebKitGTK, which has no remote control here): the run
// starts at once and the figures go out by console.
const REPORT = '#report=';
if (location.hash.startsWith(REPORT)) {
  const session = JSON.parse(decodeURIComponent(location.hash.slice(REPORT.length))) as SessionPayload;
  reportToDriver(() => window.benchImportRun(session));
}
