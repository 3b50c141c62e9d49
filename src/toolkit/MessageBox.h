#pragma once

#include <QList>
#include <QString>

#include <memory>

class QMessageBox;
class QWidget;

namespace toolkit {

inline const QString kApplicationTitle = QStringLiteral("Quillory");
// The system's own name, which several boxes carry as their title.
inline const QString kSystemTitle = QStringLiteral("Quillory云端文件管理系统");

enum class Buttons { Ok, YesNo };
enum class Icon { None, Stop, Warning, Information, Question };
enum class Answer { Ok, Yes, No };

struct ShownMessage {
    QString text;
    Buttons buttons;
    Icon icon;
    QString title;
    // Class name of the window that owns the box; recorded, not part of what a box says.
    QString owner = {};
    bool operator==(const ShownMessage& other) const
    {
        return text == other.text && buttons == other.buttons && icon == other.icon && title == other.title;
    }
};

// The one way the program speaks to the user: a modal box owned by (and centred on) the window
// that asks. A test scripts the answers and reads back every box that was shown, in order.
class MessageBox {
public:
    static Answer show(QWidget* owner, const QString& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None,
        const QString& title = kApplicationTitle);
    // The box show() opens when no script answers, not shown yet.
    static std::unique_ptr<QMessageBox> build(
        QWidget* owner, const QString& text, Buttons buttons, Icon icon, const QString& title);

    // The main window's questions before a command: Yes and No, warning icon, the system's title.
    // True when the answer is Yes.
    static bool confirm(QWidget* owner, const QString& question);

    // From here on no box opens: answers come from the queue (OK, or No when the queue is empty)
    // and every box is recorded.
    static void startScript();
    static void queueAnswer(Answer answer);
    // Scripted boxes run the events that come for this long before they answer, as a real box
    // runs them while it shows.
    static void runEventsWhileShown(int milliseconds);
    static QList<ShownMessage> takeShown();
    // How many boxes were recorded and not taken yet.
    static qsizetype shownCount();
    static void stopScript();
};

} // namespace toolkit
