#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace toolkit {

// While it lives, a window takes no input from the user: its clicks, keys, wheel turns and
// menus are swallowed, while it still paints, moves and resizes. Other windows, and the boxes
// that belong to the window, go on as usual.
class InputBlock : public QObject {
public:
    explicit InputBlock(QWidget* window);
    ~InputBlock() override;
    InputBlock(const InputBlock&) = delete;
    InputBlock& operator=(const InputBlock&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace toolkit
