// How long a test waits for the page or the browser: set for a loaded 2-core
// machine, since a wait ends as soon as its condition holds, and scaled by
// CORVESSA_TEST_PATIENCE as in the native tests.
const kScale = Number(process.env.CORVESSA_TEST_PATIENCE) > 0 ? Number(process.env.CORVESSA_TEST_PATIENCE) : 1;

export const patienceMs = (baseMs = 120_000) => baseMs * kScale;
