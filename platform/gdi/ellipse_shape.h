// The shape of an ellipse outline, apart from drawing it: which pixels of
// each row of the top half belong to the outline's left run. The right run
// mirrors it about the box's centre column and the bottom half mirrors the
// top. Kept on its own so the shape can be matched to a real GDI without
// touching how it is drawn.
#pragma once

// Sides up to this keep the shape's arithmetic exact.
const long long gdi_kMaxEllipseShapeSide = 1ll << 31;

// For the ellipse inscribed in a w x h box (1 <= w, h <= the limit above),
// row y of the top half (0 <= y < (h + 1) / 2, counted from the top of the
// box) has its left run at columns first[y] to last[y] (box coordinates,
// inclusive). A run may reach past the centre column; the drawing side
// stops the mirrored run where the left one ends. The inside of a row is
// the span between its two runs.
//
// A row can be empty: the tips of a tall, thin ellipse are cut off. An
// empty row has first[y] = w and last[y] = w - 1, a run of no pixels past
// the box, so that neither it, its mirror nor an inside is drawn; a row
// with first[y] > last[y] is empty.
void gdi_EllipseQuadrant(long long w, long long h, long long* first, long long* last);
