#pragma once

#include <QRect>

namespace toolkit {

// Positions and sizes are designed in twips: 15 to a pixel at 96 dpi, scaled with the screen.
int twipsToPixels(int twips);
int pixelsToTwips(int pixels);
QRect twipsRect(int left, int top, int width, int height);

} // namespace toolkit
