#pragma once

class QAbstractButton;
class QLabel;

namespace toolkit {

// Makes a label that stands beside a check box its caption: a click on the words ticks or
// unticks the box, as on every desktop.
void makeCaption(QLabel* label, QAbstractButton* box);

} // namespace toolkit
