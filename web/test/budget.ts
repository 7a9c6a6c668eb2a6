import { expect } from 'vitest';

// Time budgets hold only on a machine with time to spare, so they are checked
// where the benchmarks run (`make bench` sets CORVESSA_WEB_BUDGETS); the
// tests print the figure either way.
export const budgetsChecked = process.env.CORVESSA_WEB_BUDGETS === '1';

export function expectWithinBudget(what: string, ms: number, budgetMs: number) {
  console.log(`${what}: ${ms.toFixed(1)} ms (budget ${budgetMs} ms)`);
  if (budgetsChecked) expect(ms).toBeLessThanOrEqual(budgetMs);
}
