// The shape of an ellipse outline, apart from drawing it: which pixels of
// each row of the top half belong to the outline's left run. The right run
// mirrors it about the box's centre column and the bottom half mirrors the
// top. Kept on its own so the shape can be matched to a real GDI without
// touching how it is drawn.
#pragma once

// For the ellipse inscribed in a w x h box (w >= 1, h >= 1, not both 1), row
// y of the top half (0 <= y < (h + 1) / 2, counted from the top of the box)
// has its left run at columns first[y] to last[y] (box coordinates,
// inclusive). A run may reach past the centre column; the drawing side
// stops the mirrored run where the left one ends.
void gdi_EllipseQuadrant(long long w, long long h, long long* first, long long* last);
