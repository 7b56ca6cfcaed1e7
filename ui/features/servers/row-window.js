// Which rows of a long list are drawn: those in the pane's view and a margin
// around it; the rest is stood in for by empty space of their height. The
// height of a row once drawn is remembered by its key; a row not drawn yet
// is taken to be as tall as the last live row measured. A frame draws the
// rows of the view and only a few new rows of the margin (drawPlan), so a
// jump across the list costs what the view needs; later frames add the rest.

export const DEFAULT_ROW_PX = 41;

export function rowHeights() {
  const known = new Map();
  let typical = DEFAULT_ROW_PX;
  return {
    of: (key) => known.get(key) ?? typical,
    // Returns whether the height differs from what was assumed.
    measure(key, kind, px) {
      if (!(px > 0)) return false;
      const before = known.get(key) ?? typical;
      known.set(key, px);
      if (kind === "live") typical = px;
      return Math.abs(before - px) >= 0.5;
    },
    forget: () => known.clear(),
    size: () => known.size,
  };
}

// The items [first, end) that cover `top` to `bottom` (in the list's own
// coordinates) and the space above and below them. A view past the end
// (the list got shorter under it) covers the last rows instead.
export function visibleRange(keys, heightOf, top, bottom) {
  const count = keys.length;
  const heights = new Float64Array(count);
  let total = 0;
  for (let i = 0; i < count; i += 1) {
    heights[i] = heightOf(keys[i]);
    total += heights[i];
  }
  let from = Math.max(0, top);
  let to = Math.max(from, bottom);
  if (from >= total && count > 0) {
    const span = to - from;
    from = Math.max(0, total - span);
    to = total;
  }
  let y = 0;
  let first = count;
  let before = 0;
  let end = count;
  for (let i = 0; i < count; i += 1) {
    if (first === count && y + heights[i] > from) {
      first = i;
      before = y;
    }
    if (first !== count && y >= to) {
      end = i;
      break;
    }
    y += heights[i];
  }
  if (first === count) return { first: count, end: count, before: total, after: 0, total };
  let after = 0;
  for (let i = end; i < count; i += 1) after += heights[i];
  return { first, end, before, after, total };
}

// The height of items [from, to).
export function sumHeights(keys, heightOf, from, to) {
  let total = 0;
  for (let i = Math.max(0, from); i < to && i < keys.length; i += 1) total += heightOf(keys[i]);
  return total;
}

// The list's own coordinate of item `index`'s top edge.
export function offsetOf(keys, heightOf, index) {
  return sumHeights(keys, heightOf, 0, index);
}

// The items [first, end) to draw now for a view {top, bottom}: every item
// in the view, then on each side, nearest the view first, the items of the
// margin that are drawn already (`drawnNow(index)`, free to keep) and at
// most `budget` new ones. `complete` says whether the margin is whole;
// when it is not, a later frame asks again and draws more of it.
export function drawPlan(keys, heightOf, view, margin, drawnNow, budget) {
  const core = visibleRange(keys, heightOf, view.top, view.bottom);
  const target = visibleRange(keys, heightOf, view.top - margin, view.bottom + margin);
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
    before: sumHeights(keys, heightOf, 0, first),
    after: sumHeights(keys, heightOf, end, keys.length),
    complete: first === low && end === high,
  };
}
