// Which rows of a long list are drawn: those in the pane's view and a margin
// around it; the rest is stood in for by empty space of their height. The
// height of a row once drawn is remembered by its key; a row not drawn yet
// is taken to be as tall as the last live row measured. A frame draws the
// rows of the view and only a few new rows of the margin (drawPlan), so a
// jump across the list costs what the view needs; later frames add the rest.
// The rows' offsets are summed once (rowOffsets) and looked up from then
// on, so a frame of a long list does not walk the whole list again.

export const DEFAULT_ROW_PX = 41;

export function rowHeights() {
  const known = new Map();
  let typical = DEFAULT_ROW_PX;
  // Counts the changes of what `of` answers for any key.
  let version = 0;
  return {
    of: (key) => known.get(key) ?? typical,
    // Returns whether the height differs from what was assumed.
    measure(key, kind, px) {
      if (!(px > 0)) return false;
      const before = known.get(key) ?? typical;
      known.set(key, px);
      if (before !== px) version += 1;
      if (kind === "live" && typical !== px) {
        typical = px;
        version += 1;
      }
      return Math.abs(before - px) >= 0.5;
    },
    forget: () => {
      known.clear();
      version += 1;
    },
    size: () => known.size,
    version: () => version,
  };
}

// The list's own coordinate of each item's top edge: offsets[i] is the top
// of item i, offsets[keys.length] the height of the whole list.
export function rowOffsets(keys, heightOf) {
  const offsets = new Float64Array(keys.length + 1);
  for (let i = 0; i < keys.length; i += 1) offsets[i + 1] = offsets[i] + heightOf(keys[i]);
  return offsets;
}

// The first index in [low, high) whose `test` holds, `test` false then
// true along the range; `high` when it holds for none.
function firstWhere(low, high, test) {
  let from = low;
  let to = high;
  while (from < to) {
    const middle = (from + to) >>> 1;
    if (test(middle)) to = middle;
    else from = middle + 1;
  }
  return from;
}

// The items [first, end) that cover `top` to `bottom` (in the list's own
// coordinates) and the space above and below them. A view past the end
// (the list got shorter under it) covers the last rows instead.
// `offsets` are the items' offsets (rowOffsets), when known already.
export function visibleRange(keys, heightOf, top, bottom, offsets = rowOffsets(keys, heightOf)) {
  const count = keys.length;
  const total = offsets[count];
  let from = Math.max(0, top);
  let to = Math.max(from, bottom);
  if (from >= total && count > 0) {
    const span = to - from;
    from = Math.max(0, total - span);
    to = total;
  }
  // The first item whose bottom edge is below `from`, and the first from
  // there whose top edge is at `to` or below.
  const first = firstWhere(0, count, (i) => offsets[i + 1] > from);
  if (first === count) return { first: count, end: count, before: total, after: 0, total };
  const end = firstWhere(first, count, (i) => offsets[i] >= to);
  return { first, end, before: offsets[first], after: total - offsets[end], total };
}

// The items [first, end) to draw now for a view {top, bottom} (`offsets`
// as for visibleRange): every item
// in the view, then on each side, nearest the view first, the items of the
// margin that are drawn already (`drawnNow(index)`, free to keep) and at
// most `budget` new ones. `complete` says whether the margin is whole;
// when it is not, a later frame asks again and draws more of it.
export function drawPlan(keys, heightOf, view, margin, drawnNow, budget, offsets = rowOffsets(keys, heightOf)) {
  const core = visibleRange(keys, heightOf, view.top, view.bottom, offsets);
  const target = visibleRange(keys, heightOf, view.top - margin, view.bottom + margin, offsets);
  const low = Math.min(core.first, target.first);
  const high = Math.max(core.end, target.end);
  let first = core.first;
  let end = core.end;
  let left = budget;
  let below = true;
  let above = true;
  while (below || above) {
    if (below) {
      if (end >= high) below = false;
      else if (drawnNow(end)) end += 1;
      else if (left > 0) {
        left -= 1;
        end += 1;
      } else below = false;
    }
    if (above) {
      if (first <= low) above = false;
      else if (drawnNow(first - 1)) first -= 1;
      else if (left > 0) {
        left -= 1;
        first -= 1;
      } else above = false;
    }
  }
  return {
    first, end,
    before: offsets[first],
    after: offsets[keys.length] - offsets[end],
    complete: first === low && end === high,
  };
}
