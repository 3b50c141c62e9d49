/*
 * Makes a label act as the caption of a check box. A filter on the label turns a left-button
 * release inside the label into a click of the box. Setting the box as the label's buddy sends the
 * label's mnemonic to the box. The filter is parented to the label, so the label owns it.
 */
#include "Caption.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMouseEvent>

namespace toolkit {

namespace {

class CaptionClicks : public QObject {
public:
    CaptionClicks(QLabel* label, QAbstractButton* box)
        : QObject(label)
        , m_box(box)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const auto* label = static_cast<QLabel*>(watched);
            if (mouse->button() == Qt::LeftButton && label->rect().contains(mouse->position().toPoint())
                && m_box->isEnabled()) {
                m_box->click();
                // Returning true keeps the release from the label; when the box is disabled the
                // event passes on unchanged.
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QAbstractButton* m_box;
};

} // namespace

void makeCaption(QLabel* label, QAbstractButton* box)
{
    label->installEventFilter(new CaptionClicks(label, box));
    label->setBuddy(box);
}

} // namespace toolkit
