/*
 * Shows what is typed into a line edit as asterisks by putting the application style behind a
 * proxy that changes only the password-character hint. One proxy is made on first use, owned by
 * the application, and shared by every box passed in.
 */
#include "PasswordEcho.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>

namespace toolkit {

namespace {

class StarEchoStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(
        StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return u'*';
        // Every other hint goes to the wrapped style, so the box otherwise looks as that style
        // draws it.
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

} // namespace

void echoAsStars(QLineEdit* box)
{
    // One style for every password box; the application owns it.
    static QPointer<StarEchoStyle> style;
    if (!style) {
        style = new StarEchoStyle;
        style->setParent(qApp);
    }
    box->setEchoMode(QLineEdit::Password);
    box->setStyle(style);
}

} // namespace toolkit
