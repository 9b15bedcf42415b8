// The painter of background and craft.
#pragma once

void PaintScene(int speedState);
