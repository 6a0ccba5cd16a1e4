// What every page-driven bench reports with: medians, figures, and runs of
// the host and its reference taken in turn.

export function median(xs) {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  return s.length ? s[Math.floor(s.length / 2)] : NaN;
}

export const fmt = (x, d = 1) => (Number.isFinite(x) ? x.toFixed(d) : 'n/a');

export async function repeat(runs, fn) {
  const out = [];
  for (let i = 0; i < runs; i++) out.push(await fn());
  return out;
}

// The host and its reference take turns, so a machine that slows down
// during the invocation weighs on both alike.
export async function alternate(runs, host, reference) {
  const pairs = [];
  for (let i = 0; i < runs; i++) pairs.push({ host: await host(), reference: await reference() });
  return pairs;
}
