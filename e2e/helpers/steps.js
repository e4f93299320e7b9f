// Waiting on the page and reporting a failed step with what is needed to understand it.
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls until check() returns a truthy value; fails with the last value seen. A check
// that throws is tried again, unless its error is marked fatal.
export async function waitFor(what, check, ms = 20000) {
  const deadline = Date.now() + ms;
  let last;
  for (;;) {
    try {
      last = await check();
      if (last) return last;
    } catch (error) {
      if (error.fatal) throw error.fatal;
      last = error;
    }
    if (Date.now() > deadline) {
      throw new Error(`timed out after ${ms} ms waiting for ${what}; last seen: ${last instanceof Error ? last.message : JSON.stringify(last)}`);
    }
    await sleep(100);
  }
}

// Wraps a test body: a failure leaves a screenshot and the program's output in the report.
export function step(getApp, fn) {
  return async (t) => {
    try {
      await fn(t);
    } catch (error) {
      const app = getApp();
      if (app) {
        const shot = await app.screenshot(t.name);
        error.message += `\n--- screenshot: ${shot}\n--- program standard error and output:\n${app.output || '(empty)'}\n---`;
      }
      throw error;
    }
  };
}
