#pragma once

class QLineEdit;

namespace toolkit {

// A password box: what is typed shows as "*", whatever the style would draw.
void echoAsStars(QLineEdit* box);

} // namespace toolkit
