#include "render/scene_painter.h"

// Placeholder until the scene painter lands.
void PaintScene(int) {}
